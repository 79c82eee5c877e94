"""Answering the program's file dialogs the way a user does: real keys into the dialog window.

Without a portal, GtkFileChooserNative shows GTK's own file chooser in the program's
process, titled as the page asked (or GTK's "Save File" / "Open File"). Its name field
(save) or location field (open, after Ctrl+L) takes a whole path.
"""

from __future__ import annotations

import subprocess
import time

from .app import x_tool


def wait_dialog(title: str, timeout: float = 15.0) -> int:
    """The X window of the visible dialog with exactly this title."""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"no dialog titled {title!r} within {timeout} s")
        try:
            out = x_tool("xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$",
                         timeout=min(left, 2.0))
            return int(out.split()[0])
        except subprocess.TimeoutExpired:
            continue
        except RuntimeError:
            time.sleep(0.05)


def _focus(window: int) -> None:
    x_tool("xdotool", "windowactivate", "--sync", str(window))
    x_tool("xdotool", "windowfocus", "--sync", str(window))


def _type(text: str) -> None:
    x_tool("xdotool", "type", "--delay", "4", "--clearmodifiers", text, timeout=30)


def _accept(window: int, title: str) -> None:
    """Presses Return until the dialog closes: the first Return after a typed path is often ignored."""
    for _ in range(5):
        if _closed(title, timeout=0):
            return
        try:
            _focus(window)
            x_tool("xdotool", "key", "--clearmodifiers", "Return")
        except RuntimeError:
            continue  # the dialog went away meanwhile
        if _closed(title, timeout=1.5):
            return
    raise AssertionError(f"the dialog {title!r} did not take the typed path")


def save_as(title: str, path: str) -> None:
    """Types a whole path into the save dialog's name field and accepts it."""
    window = wait_dialog(title)
    _focus(window)
    x_tool("xdotool", "key", "--clearmodifiers", "ctrl+a")
    _type(path)
    _accept(window, title)


def open_path(title: str, path: str) -> None:
    """Types a path into the open dialog's location field (Ctrl+L) and accepts it."""
    window = wait_dialog(title)
    _focus(window)
    x_tool("xdotool", "key", "--clearmodifiers", "ctrl+l")
    _type(path)
    _accept(window, title)


def cancel(title: str) -> None:
    window = wait_dialog(title)
    _focus(window)
    x_tool("xdotool", "key", "--clearmodifiers", "Escape")


def _closed(title: str, timeout: float) -> bool:
    deadline = time.monotonic() + timeout
    while True:
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                              capture_output=True, text=True, timeout=10)
        if not done.stdout.split():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)


def wait_closed(title: str, timeout: float = 10.0) -> None:
    if not _closed(title, timeout):
        raise AssertionError(f"the dialog {title!r} is still open after {timeout} s")
