"""Window placement saved at exit and restored at the next start."""

import ctypes
import itertools
import json
import os
import random
import re
import select
import shutil
import signal
import struct
import time
from pathlib import Path

import pytest
from Xlib import X, display as xdisplay
from Xlib.protocol import event

from world.app import TIME_FACTOR, App, wait_until, x_tool

STATE_FOLDER = "com.larkspan.quorvel.cloud"
STATE_FILE = ".window-state.json"
MAXIMISED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
PROGRAM_SETTLE_SECONDS = 0.04  # the program reports a window change this long after its first event
FIELDS = ("width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen")


def state_path(app: App) -> Path:
    return Path(app.env["XDG_CONFIG_HOME"]) / STATE_FOLDER / STATE_FILE


def state_text(record: dict) -> str:
    """The file's exact bytes for one window labelled main."""
    def value(v):
        return ("true" if v else "false") if isinstance(v, bool) else str(v)
    members = ",\n".join(f'    "{name}": {value(record[name])}' for name in FIELDS)
    return '{\n  "main": {\n' + members + "\n  }\n}"


def net_wm_state(window: int) -> set[str]:
    d = xdisplay.Display()
    try:
        prop = d.create_resource_object("window", window).get_full_property(d.intern_atom("_NET_WM_STATE"),
                                                                            X.AnyPropertyType)
        return {d.get_atom_name(atom) for atom in (prop.value if prop else [])}
    finally:
        d.close()


def frame_position(window: int) -> tuple[int, int]:
    """Where the window manager's frame around the window is: the outer position."""
    d = xdisplay.Display()
    try:
        root = d.screen().root.id
        current = d.create_resource_object("window", window)
        while (parent := current.query_tree().parent).id != root:
            current = parent
        geometry = current.get_geometry()
        return (geometry.x, geometry.y)
    finally:
        d.close()


_PING_STAMPS = itertools.count(1)


def _ping(d, window, stamp: int, after=()) -> None:
    """Sends the window manager's "ping" behind the given events, in one flush, and waits for its answer."""
    protocols, ping = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("_NET_WM_PING")
    for earlier in after:
        window.send_event(earlier)
    window.send_event(event.ClientMessage(window=window, client_type=protocols,
                                          data=(32, [ping, stamp, window.id, 0, 0])))
    d.flush()
    deadline = time.monotonic() + 10 * TIME_FACTOR
    while True:
        while d.pending_events():
            answer = d.next_event()
            if (answer.type == X.ClientMessage and answer.client_type == protocols
                    and list(answer.data[1][:2]) == [ping, stamp]):
                return
        left = deadline - time.monotonic()
        assert left > 0, "the program did not answer the window manager's ping"
        select.select([d.fileno()], [], [], left)


def caught_up(app: App) -> None:
    """Returns once the program has reported what the window manager told it before this call.

    GTK answers the window manager's "ping" as it reads it, and it reads the next X event only
    once every event read before has been handled: the answer means the window changes sent
    before it were handled, and the program's settle timer started. The program reports a change
    its settle time after that. A second ping, sent once that time has passed, goes behind an
    event GTK hands on to the program (a selection request for a selection nobody owns, which is
    ignored): the program handles that event in one turn of its main loop, with the timer then
    due, and reads the ping in a later turn, so its answer comes after the report."""
    d = xdisplay.Display()
    try:
        d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)  # where the answers go
        window = d.create_resource_object("window", app.window)
        _ping(d, window, next(_PING_STAMPS))
        time.sleep(PROGRAM_SETTLE_SECONDS)
        nobody = d.intern_atom("_QUORVEL_TEST_UNOWNED")
        handed_on = event.SelectionRequest(time=X.CurrentTime, owner=window, requestor=X.NONE, selection=nobody,
                                           target=nobody, property=X.NONE)
        _ping(d, window, next(_PING_STAMPS), after=[handed_on])
    finally:
        d.close()


def maximise(app: App, on: bool = True) -> None:
    x_tool("wmctrl", "-i", "-r", hex(app.window), "-b", f"{'add' if on else 'remove'},maximized_vert,maximized_horz")
    wait_until(lambda: (MAXIMISED <= net_wm_state(app.window)) == on, 5, what="the maximised state to change")
    caught_up(app)


def place_and_maximise(app: App, x: int, y: int) -> tuple[int, int]:
    """Moves the window to (x, y) at 1000x700, then maximises it; answers where it was before."""
    x_tool("xdotool", "windowmove", "--sync", str(app.window), str(x), str(y))
    app.resize(1000, 700)
    wait_until(lambda: app.geometry()[2:] == (1000, 700), 5, what="the resize")
    caught_up(app)
    before = frame_position(app.window)
    maximise(app)
    return before


def test_placement_is_saved_at_exit_and_restored_maximised(servers, launch):
    app = launch()
    before = place_and_maximise(app, 210, 160)
    maximised_at = frame_position(app.window)
    assert maximised_at != before
    app.close()
    assert app.wait_exit(10) == 0

    expected = {"width": 1000, "height": 700, "x": maximised_at[0], "y": maximised_at[1], "prev_x": before[0],
                "prev_y": before[1], "maximized": True, "visible": True, "decorated": True, "fullscreen": False}
    assert state_path(app).read_text() == state_text(expected)

    again = launch(env={"XDG_CONFIG_HOME": app.env["XDG_CONFIG_HOME"]})
    wait_until(lambda: MAXIMISED <= net_wm_state(again.window), 5, what="the window to open maximised")
    maximise(again, on=False)
    assert frame_position(again.window) == before
    assert again.geometry()[2:] == (1000, 700)


def test_first_start_records_the_window_where_the_system_placed_it(servers, launch):
    app = launch()
    caught_up(app)
    placed = frame_position(app.window)
    app.close()
    assert app.wait_exit(10) == 0
    record = json.loads(state_path(app).read_text())["main"]
    assert (record["width"], record["height"]) == (1280, 860)
    assert (record["x"], record["y"]) == placed
    assert not record["maximized"] and record["visible"]


def test_minimised_close_keeps_the_placement_before_minimising(servers, launch):
    app = launch()
    x_tool("xdotool", "windowmove", "--sync", str(app.window), "120", "90")
    caught_up(app)
    before = frame_position(app.window)
    x_tool("xdotool", "windowminimize", "--sync", str(app.window))
    caught_up(app)
    app.close()
    assert app.wait_exit(10) == 0
    record = json.loads(state_path(app).read_text())["main"]
    assert (record["x"], record["y"], record["width"], record["height"]) == (*before, 1280, 860)


def test_malformed_file_is_ignored(servers, launch, tmp_path):
    config = tmp_path / "config"
    path = config / STATE_FOLDER / STATE_FILE
    path.parent.mkdir(parents=True)
    malformed = state_text({"width": 1000, "height": 700, "x": 400, "y": 300, "prev_x": 400, "prev_y": 300,
                            "maximized": True, "visible": True, "decorated": True, "fullscreen": False})
    path.write_text(malformed.replace(',\n    "fullscreen": false', ""))  # one field missing

    app = launch(env={"XDG_CONFIG_HOME": str(config)})
    caught_up(app)
    assert app.geometry()[2:] == (1280, 860)
    assert not MAXIMISED & net_wm_state(app.window)
    app.close()
    assert app.wait_exit(10) == 0
    record = json.loads(path.read_text())["main"]  # written anew from the window
    assert (record["width"], record["height"], record["maximized"]) == (1280, 860, False)


def _complete(text: str) -> bool:
    """A whole file in the exact layout, for one window."""
    pattern = (r'\{\n  "main": \{\n' + ",\n".join(f'    "{name}": (-?[0-9]+|true|false)' for name in FIELDS)
               + r"\n  \}\n\}")
    return re.fullmatch(pattern, text) is not None


class CreationWatch:
    """Reports files created in a folder the moment the kernel creates them (inotify)."""

    IN_CREATE = 0x100

    def __init__(self, folder: Path):
        self._libc = ctypes.CDLL(None, use_errno=True)
        self._fd = self._libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        assert self._fd >= 0 and self._libc.inotify_add_watch(self._fd, bytes(folder), self.IN_CREATE) >= 0

    def wait(self, timeout: float) -> list[str]:
        ready, _, _ = select.select([self._fd], [], [], timeout)
        if not ready:
            return []
        data, names, at = os.read(self._fd, 65536), [], 0
        while at < len(data):
            _, _, _, length = struct.unpack_from("iIII", data, at)
            names.append(data[at + 16:at + 16 + length].rstrip(b"\0").decode())
            at += 16 + length
        return names

    def close(self) -> None:
        os.close(self._fd)


def test_the_file_is_never_left_half_written(servers, launch, world):
    """Kills the program while it saves, many times: the file is always the old one or the new one."""
    # On a disk, where flushing the file takes a while: the kill can land in the middle of the save.
    config = world.artifacts / "half-written-config"
    folder = config / STATE_FOLDER
    path = folder / STATE_FILE
    shutil.rmtree(config, ignore_errors=True)
    folder.mkdir(parents=True)
    rng = random.Random(1543)
    seen, cut_short = set(), []
    for round_number in range(12):
        app = launch(env={"XDG_CONFIG_HOME": str(config)})
        x_tool("xdotool", "windowmove", "--sync", str(app.window), str(50 + 10 * round_number), "60")
        caught_up(app)
        new_x = frame_position(app.window)[0]
        old = path.read_text() if path.exists() else None
        watch = CreationWatch(folder)
        try:
            app.close()
            if round_number % 3 == 0:  # the moment the temporary file is created: stopped there
                deadline = time.monotonic() + 10 * TIME_FACTOR
                while not any(n.startswith(STATE_FILE + ".") for n in watch.wait(0.1)):
                    assert time.monotonic() < deadline, f"round {round_number}: no save began"
                os.kill(app.pid, signal.SIGSTOP)
            elif round_number % 3 == 1:  # somewhere around the save
                time.sleep(rng.uniform(0, 0.05))
            if round_number % 3 != 2:  # else the save completes: the next rounds have a file to lose
                try:
                    os.kill(app.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            app.wait_exit(10)
        finally:
            watch.close()
        if any(name != STATE_FILE for name in os.listdir(folder)):
            cut_short.append(round_number)
        for leftover in folder.iterdir():
            if leftover.name != STATE_FILE:
                leftover.unlink()
        if path.exists():
            text = path.read_text()
            assert _complete(text), f"round {round_number}: {text!r}"
            assert text == old or json.loads(text)["main"]["x"] == new_x, f"round {round_number}: {text!r}"
            seen.add(text)
    assert len(seen) >= 4, "the rounds that were not killed must each have saved"
    # Some of the rounds stopped as the save began must have been cut inside it, or nothing here was tried.
    assert {0, 3, 6, 9} & set(cut_short), f"no save was cut short (rounds {cut_short})"


def test_temporary_files_of_a_killed_save_go_at_the_next_save(servers, launch, tmp_path):
    config = tmp_path / "config"
    folder = config / STATE_FOLDER
    folder.mkdir(parents=True)
    left = [STATE_FILE + ".Xk29aQ", STATE_FILE + ".000001"]  # as a kill during a save leaves them
    kept = [STATE_FILE + ".bak", STATE_FILE + ".Xk29aQ7", "notes.txt"]  # not the program's own
    for name in left + kept:
        (folder / name).write_text("partial")

    app = launch(env={"XDG_CONFIG_HOME": str(config)})
    app.close()
    assert app.wait_exit(10) == 0
    assert sorted(os.listdir(folder)) == sorted([STATE_FILE, *kept])
    assert _complete((folder / STATE_FILE).read_text())


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP],
                         ids=["SIGTERM", "SIGINT", "SIGHUP"])
def test_a_termination_signal_ends_the_program_as_closing_the_window_does(signal_number, servers, launch):
    app = launch()
    before = place_and_maximise(app, 230, 170)  # the maximise is recorded only by the refresh at closing

    os.kill(app.pid, signal_number)
    assert app.wait_exit(10) == 0
    record = json.loads(state_path(app).read_text())["main"]
    assert (record["prev_x"], record["prev_y"], record["width"], record["height"]) == (*before, 1000, 700)
    assert record["maximized"]
    runtime = Path(os.environ["XDG_RUNTIME_DIR"])
    assert not (runtime / f"{STATE_FOLDER}-siw").exists(), "the single-instance socket was left behind"


def test_a_termination_signal_during_startup_ends_it_cleanly(servers, launch):
    socket = Path(os.environ["XDG_RUNTIME_DIR"]) / f"{STATE_FOLDER}-siw"
    socket.unlink(missing_ok=True)  # left by a program killed at an earlier test's end
    app = launch(wait=False)
    wait_until(socket.exists, 15, what="the single-instance guard")  # the program handles signals by then
    os.kill(app.pid, signal.SIGTERM)
    assert app.wait_exit(10) == 0
    assert not socket.exists()
