"""The program's own message dialogs, read and answered as a screen reader would: over AT-SPI.

GTK publishes every window of the program on the session's accessibility bus, so a
test can read a dialog's texts and buttons exactly as shown, and press a button.
"""

from __future__ import annotations

import time
from dataclasses import dataclass

import gi

from .app import alive, quiet

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402 - the version must be chosen first


@dataclass
class Dialog:
    window: Atspi.Accessible
    title: str
    texts: list[str]
    buttons: list[str]

    def press(self, name: str) -> None:
        for node in _walk(self.window):
            if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == name:
                node.do_action(0)  # its one action: click
                return
        raise AssertionError(f"no button {name!r} in the dialog {self.title!r}")


def _walk(node: Atspi.Accessible):
    yield node
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from _walk(child)


def _application(pid: int) -> Atspi.Accessible | None:
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            continue  # an application that went away meanwhile
    return None


def dialogs(pid: int, title: str) -> list[Dialog]:
    """The program's showing windows with this title (not the main window's web content)."""
    app = _application(pid)
    if app is None:
        return []
    found = []
    for index in range(app.get_child_count()):
        window = app.get_child_at_index(index)
        if window is None or window.get_name() != title:
            continue
        if not window.get_state_set().contains(Atspi.StateType.SHOWING):
            continue
        nodes = list(_walk(window))
        found.append(Dialog(
            window=window,
            title=title,
            texts=[n.get_name() for n in nodes if n.get_role() == Atspi.Role.LABEL and n.get_name()],
            buttons=[n.get_name() for n in nodes if n.get_role() == Atspi.Role.PUSH_BUTTON],
        ))
    return found


def _survey() -> list:
    desktop = Atspi.get_desktop(0)
    apps = []
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None:
            continue
        try:
            windows = [app.get_child_at_index(i).get_name() for i in range(app.get_child_count())]
            apps.append((app.get_name(), app.get_process_id(), windows))
        except gi.repository.GLib.Error as error:
            apps.append(("?", str(error)))
    return apps


def wait_dialog(pid: int, title: str, timeout: float = 30.0) -> Dialog:
    deadline = time.monotonic() + timeout
    while True:
        found = dialogs(pid, title)
        if found:
            return found[0]
        if time.monotonic() >= deadline:
            raise AssertionError(f"no dialog titled {title!r} within {timeout} s; on the bus: {_survey()}")
        time.sleep(0.1)


QUIET_SECONDS = 1.5


def end_after_quiet(app, title: str) -> str:
    """Nothing more happens for a while: no dialog titled `title` shows and the program keeps running.
    Its own clean end then closes the watch, so the standard error returned is all it ever wrote."""
    quiet(QUIET_SECONDS)
    assert dialogs(app.pid, title) == []
    assert alive(app.pid)
    app.close()
    assert app.wait_exit(15) == 0, app.stderr()
    return app.stderr()
