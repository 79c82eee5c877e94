"""A recording default handler: what the program asked the desktop to open.

`install(app)` writes, into the app's own XDG directories, a `.desktop` file whose
Exec runs a small script that appends each argument to a log, and a `mimeapps.list`
that makes it the default program for web, mail and phone addresses, folders and a
few file types. GIO (`g_app_info_launch_default_for_uri`) then starts it for every
hand-off. Tests read what it was given with `opened()` / `wait_for()`.

A hand-off that must not happen is checked against a later one that must: once the
later one is in the log and no recorder process is still running, anything handed
off before it would be in the log too (`settle()`).
"""

from __future__ import annotations

from pathlib import Path
from urllib.parse import unquote, urlsplit

from .app import App, wait_until

DESKTOP_ID = "e2e-recorder.desktop"

SCHEMES = ("http", "https", "mailto", "tel", "file", "ftp")
FILE_TYPES = ("inode/directory", "image/png", "text/plain", "application/octet-stream")


class DefaultHandler:
    def __init__(self, folder: Path) -> None:
        folder.mkdir(parents=True, exist_ok=True)
        self.log = folder / "opened.log"
        self.log.touch()
        self.script = folder / "record-open"
        self.script.write_text('#!/bin/sh\nfor arg in "$@"; do printf \'%s\\n\' "$arg" >> "' + str(self.log) + '"; done\n')
        self.script.chmod(0o755)

    def install(self, app: App) -> None:
        types = [f"x-scheme-handler/{scheme}" for scheme in SCHEMES] + list(FILE_TYPES)
        applications = app.xdg["data"] / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / DESKTOP_ID).write_text(
            "[Desktop Entry]\nType=Application\nName=E2E recorder\n"
            f"Exec={self.script} %U\nTerminal=false\nMimeType={';'.join(types)};\n")
        defaults = "".join(f"{t}={DESKTOP_ID}\n" for t in types)
        (app.xdg["config"] / "mimeapps.list").write_text(
            f"[Default Applications]\n{defaults}\n[Added Associations]\n{defaults}")

    # ---- what was opened ------------------------------------------------------------

    def opened(self) -> list[str]:
        return self.log.read_text().splitlines()

    def wait_for(self, count: int = 1, timeout: float = 15.0) -> list[str]:
        """Waits until at least count addresses were opened; returns them all."""
        try:
            return wait_until(lambda: (lambda lines: lines if len(lines) >= count else None)(self.opened()),
                              timeout, what=f"{count} hand-off(s) to the default handler")
        except AssertionError:
            raise AssertionError(f"expected {count} hand-off(s) within {timeout} s; opened: {self.opened()}") from None

    def wait_opened(self, address: str, timeout: float = 15.0) -> list[str]:
        """Waits until this address (or path) was opened; returns everything opened."""
        try:
            return wait_until(lambda: (lambda lines: lines if address in map(as_path, lines) or address in lines
                                       else None)(self.opened()), timeout, what=f"{address} to be opened")
        except AssertionError:
            raise AssertionError(f"{address} was not opened within {timeout} s; opened: {self.opened()}") from None

    def settle(self, timeout: float = 10.0) -> list[str]:
        """Waits until no recorder started so far is still running; returns what was opened."""
        wait_until(lambda: not self._running(), timeout, what="the recorder processes to end")
        return self.opened()

    def _running(self) -> bool:
        needle = str(self.script).encode()
        for entry in Path("/proc").iterdir():
            if entry.name.isdigit():
                try:
                    if needle in (entry / "cmdline").read_bytes():
                        return True
                except OSError:
                    continue
        return False


def as_path(opened: str) -> str:
    """A file URI as its path; anything else unchanged."""
    if opened.startswith("file://"):
        return unquote(urlsplit(opened).path)
    return opened
