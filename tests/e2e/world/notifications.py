"""The desktop notification server: python-dbusmock's notification daemon on the run's session bus.

It records every `Notify` call the program makes over D-Bus
and can play the user: `invoke(notification, action)` emits `ActionInvoked` as a server does when
the user activates a notification ("default") or presses one of its buttons.
"""

from __future__ import annotations

import contextlib
import os
import signal
import subprocess
from dataclasses import dataclass
from pathlib import Path

import dbus
import dbusmock

from .app import wait_until

INTERFACE = "org.freedesktop.Notifications"
CAPABILITIES = "actions body body-markup icon-static persistence sound"


@dataclass(frozen=True)
class Shown:
    """One Notify call as the server received it."""

    id: int  # what the server answered
    app_name: str
    app_icon: str
    summary: str
    body: str
    actions: dict[str, str]  # action key -> label
    hints: dict

    @property
    def buttons(self) -> dict[str, str]:
        return {key: label for key, label in self.actions.items() if key != "default"}


class NotificationServer:
    def __init__(self, log_path: Path) -> None:
        self._log = open(log_path, "wb")
        self.process, self._object = dbusmock.DBusTestCase.spawn_server_template(
            "notification_daemon", {"capabilities": CAPABILITIES}, stdout=self._log)
        self._mock = dbus.Interface(self._object, dbusmock.MOCK_IFACE)

    def stop(self) -> None:
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(5)
        self._log.close()

    @contextlib.contextmanager
    def hung(self):
        """The server stops answering anything (it is stopped, as a hung process is) until the block ends.
        The program's calls wait on the bus meanwhile; the server then takes them in order."""
        os.kill(self.process.pid, signal.SIGSTOP)
        try:
            yield
        finally:
            os.kill(self.process.pid, signal.SIGCONT)

    def calls(self, method: str) -> int:
        """How many times the server was called with this method, over its whole life."""
        return len(self._mock.GetMethodCalls(method))

    def since_now(self) -> "Notifications":
        """A view of the notifications shown from now on (the server's log is never cleared)."""
        return Notifications(self, len(self._mock.GetMethodCalls("Notify")))

    def shown(self, since: int = 0) -> list[Shown]:
        """The notifications shown, in order. The template numbers new notifications 1, 2, ...
        over its whole life, so a notification's id is its place in the log."""
        shown = []
        for index, (_, args) in enumerate(self._mock.GetMethodCalls("Notify")):
            if index < since:
                continue
            app_name, replaces, icon, summary, body, actions, hints, _timeout = args
            shown.append(Shown(int(replaces) or index + 1, str(app_name), str(icon), str(summary), str(body),
                               {str(actions[i]): str(actions[i + 1]) for i in range(0, len(actions) - 1, 2)},
                               {str(k): _plain(v) for k, v in hints.items()}))
        return shown

    def invoke(self, notification: Shown, action: str = "default") -> None:
        """The user activates the notification ("default") or presses the button with this key."""
        self._mock.EmitSignal(INTERFACE, "ActionInvoked", "us", [dbus.UInt32(notification.id), action])


class Notifications:
    """What one test sees of the server."""

    def __init__(self, server: NotificationServer, since: int) -> None:
        self.server = server
        self._since = since

    def shown(self) -> list[Shown]:
        return self.server.shown(self._since)

    def wait_shown(self, count: int = 1, timeout: float = 15.0) -> list[Shown]:
        try:
            return wait_until(lambda: (lambda s: s if len(s) >= count else None)(self.shown()), timeout,
                              what=f"{count} notification(s)")
        except AssertionError:
            raise AssertionError(f"expected {count} notification(s) within {timeout} s; "
                                 f"shown: {self.shown()}") from None

    def invoke(self, notification: Shown, action: str = "default") -> None:
        self.server.invoke(notification, action)


def _plain(value):
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    return value
