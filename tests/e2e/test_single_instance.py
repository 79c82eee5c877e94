"""One instance per user: a second launch hands over to the first and ends; the lock and the socket."""

import fcntl
import os
import select
import signal
import socket
import stat
import subprocess
import time
from pathlib import Path

from Xlib import X, display as xdisplay

from world.app import wait_until, x_tool

IDENTIFIER = "com.larkspan.quorvel.cloud"


def runtime_dir() -> Path:
    return Path(os.environ["XDG_RUNTIME_DIR"])


def socket_path() -> Path:
    return runtime_dir() / f"{IDENTIFIER}-siw"


def lock_path() -> Path:
    return runtime_dir() / f"{IDENTIFIER}-sim"


def net_wm_state(window: int) -> set[str]:
    d = xdisplay.Display()
    try:
        prop = d.create_resource_object("window", window).get_full_property(d.intern_atom("_NET_WM_STATE"), X.AnyPropertyType)
        return {d.get_atom_name(atom) for atom in (prop.value if prop else [])}
    finally:
        d.close()


def active_window() -> int | None:
    done = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True, timeout=10)
    return int(done.stdout) if done.returncode == 0 and done.stdout.strip() else None


def is_minimised(window: int) -> bool:
    return "_NET_WM_STATE_HIDDEN" in net_wm_state(window)


def test_second_launch_ends_at_once_and_brings_the_first_window_back(servers, launch, map_watch):
    first = launch()
    x_tool("xdotool", "windowminimize", "--sync", str(first.window))
    wait_until(lambda: is_minimised(first.window), 5, what="the first window to be minimised")
    map_watch.mapped()  # forget the first window's own mapping

    started = time.monotonic()
    second = launch(wait=False)
    assert second.wait_exit(10) == 0
    took = time.monotonic() - started
    wait_until(lambda: not is_minimised(first.window), 5, what="the first window to be restored")
    wait_until(lambda: active_window() == first.window, 5, what="the first window to have the focus")
    assert second.stderr() == ""
    # It looks for the first instance for about a second at most; a hand-off that failed would
    # also end with status 0, but leave the first window minimised.
    assert took < 3, f"the second launch took {took:.1f} s"
    # The only window mapped meanwhile is the first one's frame, coming back.
    assert len(map_watch.mapped()) <= 1
    assert first.process.poll() is None


def serving() -> bool:
    """True once a first instance listens on the socket (a file left by a killed one refuses)."""
    with socket.socket(socket.AF_UNIX) as probe:
        try:
            probe.connect(str(socket_path()))
            return True
        except OSError:
            return False


def test_launch_while_the_first_is_starting_changes_nothing_there(servers, launch):
    first = launch(wait=False)
    wait_until(serving, 10, interval=0.005, what="the first launch to hold the lock")
    second = launch(wait=False)
    assert second.wait_exit(10) == 0
    first.wait_window()
    assert first.process.poll() is None


def test_launch_after_the_first_was_killed_starts_normally(servers, launch):
    first = launch()
    os.kill(first.pid, signal.SIGKILL)
    first.wait_exit(10)
    assert socket_path().exists(), "a killed instance leaves its socket behind"

    second = launch()  # becomes the first instance: it gets a window
    third = launch(wait=False)
    assert third.wait_exit(10) == 0
    assert second.process.poll() is None


def test_socket_is_private_and_exit_releases_everything(servers, launch):
    app = launch()
    info = socket_path().stat()
    assert stat.S_ISSOCK(info.st_mode)
    assert stat.S_IMODE(info.st_mode) == 0o600 and info.st_uid == os.geteuid()
    assert stat.S_IMODE(runtime_dir().stat().st_mode) == 0o700

    # Another user cannot reach the socket.
    probe = subprocess.run(
        ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
         "import socket, sys\n"
         "s = socket.socket(socket.AF_UNIX)\n"
         "try:\n    s.connect(sys.argv[1])\nexcept PermissionError:\n    sys.exit(3)\n",
         str(socket_path())],
        capture_output=True, text=True, timeout=20)
    assert probe.returncode == 3, probe.stderr

    # A connection that sends nothing useful is dropped without harm.
    with socket.socket(socket.AF_UNIX) as junk:
        junk.connect(str(socket_path()))
        junk.sendall(b"\xff" * 12)  # a frame header announcing far too many bytes
        junk.settimeout(5)
        assert junk.recv(1) == b""

    app.close()
    assert app.wait_exit(10) == 0
    assert not socket_path().exists()
    with open(lock_path(), "rb") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)  # free again


def test_a_start_that_fails_after_taking_the_guard_gives_it_back(servers, launch):
    app = launch(env={"GDK_BACKEND": "x11", "DISPLAY": ":99"}, wait=False)  # no display there
    assert app.wait_exit(15) == 101
    assert "error while running Quorvel Cloud: cannot open the display" in app.stderr()
    assert not socket_path().exists()
    with open(lock_path(), "rb") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    launch()  # the next start is the first instance


def utf8_property(window: int, name: str) -> str | None:
    d = xdisplay.Display()
    try:
        prop = d.create_resource_object("window", window).get_full_property(d.intern_atom(name), X.AnyPropertyType)
        return None if prop is None else bytes(prop.value).decode()
    finally:
        d.close()


def test_a_later_launch_raises_the_window_with_its_activation_token(servers, launch):
    first = launch()
    x_tool("xdotool", "windowminimize", "--sync", str(first.window))
    wait_until(lambda: is_minimised(first.window), 5, what="the first window to be minimised")

    # The X11 startup id: the first instance presents its window with it, at the launch's time.
    second = launch(wait=False, env={"DESKTOP_STARTUP_ID": "e2e-launcher-7_TIME4242"})
    assert second.wait_exit(10) == 0
    wait_until(lambda: utf8_property(first.window, "_NET_STARTUP_ID") == "e2e-launcher-7_TIME4242", 5,
               what="the first window to be presented with the launch's startup id")
    wait_until(lambda: not is_minimised(first.window), 5, what="the first window to be restored")
    wait_until(lambda: active_window() == first.window, 5, what="the first window to have the focus")

    # A Wayland activation token is preferred.
    third = launch(wait=False, env={"XDG_ACTIVATION_TOKEN": "e2e-wayland-token", "DESKTOP_STARTUP_ID": "x_TIME1"})
    assert third.wait_exit(10) == 0
    wait_until(lambda: utf8_property(first.window, "_NET_STARTUP_ID") == "e2e-wayland-token", 5,
               what="the activation token")
    assert first.process.poll() is None


def test_without_a_runtime_folder_the_guard_holds_whatever_another_user_made(servers, launch, tmp_path):
    # Sessions started by su, ssh or cron have no XDG_RUNTIME_DIR. Another user has made the
    # names in the shared temporary folder that such a guard might use.
    for name in (f"{IDENTIFIER}-sim-{os.geteuid()}", f"{IDENTIFIER}-sim", f"{IDENTIFIER}-{os.geteuid()}"):
        subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "mkdir", "-m", "700",
                        f"/tmp/{name}"], check=True, timeout=20)
    cache = tmp_path / "shared-cache"
    env = {"XDG_RUNTIME_DIR": "", "XDG_CACHE_HOME": str(cache)}
    first = launch(env=env)
    guard = cache / f"{IDENTIFIER}-sim-{os.geteuid()}"
    assert stat.S_IMODE(guard.stat().st_mode) == 0o700 and guard.stat().st_uid == os.geteuid()
    x_tool("xdotool", "windowminimize", "--sync", str(first.window))
    wait_until(lambda: is_minimised(first.window), 5, what="the first window to be minimised")

    second = launch(env=env, wait=False)
    assert second.wait_exit(10) == 0
    wait_until(lambda: not is_minimised(first.window), 5, what="the first window to be restored")
    assert first.process.poll() is None


def frame(kind: int, payload: bytes) -> bytes:
    return kind.to_bytes(8, "little") + len(payload).to_bytes(4, "little") + payload


def test_an_activation_token_only_goes_with_the_hand_off_of_its_own_connection(servers, launch):
    first = launch()
    # Tokens that come with no hand-off of their connection: one whose connection closes, one
    # followed by a message of another kind.
    for after in (b"", frame(7, b"not a hand-off")):
        with socket.socket(socket.AF_UNIX) as stray:
            stray.connect(str(socket_path()))
            stray.sendall(frame(1544, b"stray-token_TIME1") + after)
            stray.shutdown(socket.SHUT_WR)
            stray.settimeout(5)
            stray.recv(1)
    x_tool("xdotool", "windowminimize", "--sync", str(first.window))
    wait_until(lambda: is_minimised(first.window), 5, what="the first window to be minimised")

    second = launch(wait=False)  # a launch with no token of its own
    assert second.wait_exit(10) == 0
    wait_until(lambda: not is_minimised(first.window), 5, what="the first window to be restored")
    assert utf8_property(first.window, "_NET_STARTUP_ID") != "stray-token_TIME1"


def test_idle_connections_never_crowd_out_a_real_hand_off(servers, launch):
    first = launch()
    x_tool("xdotool", "windowminimize", "--sync", str(first.window))
    wait_until(lambda: is_minimised(first.window), 5, what="the first window to be minimised")
    idle = []
    try:
        for _ in range(32):  # one process's connections that never say anything
            connection = socket.socket(socket.AF_UNIX)
            connection.connect(str(socket_path()))
            idle.append(connection)
        # All taken in by the first instance, which keeps two of one process's connections and closes the rest.
        wait_until(lambda: len(select.select(idle, [], [], 0)[0]) == len(idle) - 2, 10,
                   what="the first instance to close all but two of the idle connections")
        second = launch(wait=False)
        assert second.wait_exit(10) == 0
        wait_until(lambda: not is_minimised(first.window), 5, what="the first window to be restored")
    finally:
        for connection in idle:
            connection.close()
    assert first.process.poll() is None
