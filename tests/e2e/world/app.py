"""The program under test: start it, find its window, drive it, end it."""

from __future__ import annotations

import os
import signal
import subprocess
import time
from pathlib import Path

WINDOW_TITLE = "Quorvel Cloud"
# How much slower than the release program the program under test is (a sanitizer build: 4);
# only waits for heavy work scale with it.
TIME_FACTOR = float(os.environ.get("QUORVEL_E2E_TIME_FACTOR", "1"))


def wait_until(predicate, timeout: float, interval: float = 0.05, what: str = "condition"):
    """Polls predicate until it returns a true value, which is returned; AssertionError at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def quiet(seconds: float) -> None:
    """A stretch in which something must not happen, as long as the program under test would need to
    do it: a slower build (the sanitizer run) gets a longer one. Its caller ends it with an event
    that must happen, so what a late step did is in view."""
    time.sleep(seconds * TIME_FACTOR)


def x_tool(*args: str, timeout: float = 10.0) -> str:
    done = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed ({done.returncode}): {done.stderr.strip()}")
    return done.stdout


def visible_windows(title: str = WINDOW_TITLE) -> list[int]:
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                          capture_output=True, text=True, timeout=10)
    return [int(line) for line in done.stdout.split()]


def descendants(pid: int) -> set[int]:
    """Every live process below pid (the PID namespace of the run shows only our own)."""
    parents: dict[int, int] = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        fields = stat.rsplit(")", 1)[1].split()
        if fields[0] != "Z":
            parents[int(entry.name)] = int(fields[1])
    found: set[int] = set()
    frontier = {pid}
    while frontier:
        frontier = {child for child, parent in parents.items() if parent in frontier} - found
        found |= frontier
    return found


def alive(pid: int) -> bool:
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


class App:
    """One run of the program, with its own XDG directories (a first start unless a test fills them)."""

    def __init__(self, program: Path, home: Path, stderr_path: Path, extra_env: dict[str, str] | None = None):
        self.program = program
        self.home = home
        self.stderr_path = stderr_path
        self.xdg = {name: home / name for name in ("data", "cache", "config")}
        for path in self.xdg.values():
            path.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ)
        self.env.update({"XDG_DATA_HOME": str(self.xdg["data"]), "XDG_CACHE_HOME": str(self.xdg["cache"]),
                         "XDG_CONFIG_HOME": str(self.xdg["config"])})
        self.env.update(extra_env or {})
        self.process: subprocess.Popen | None = None
        self.window: int | None = None
        self.started_at = 0.0

    # ---- life --------------------------------------------------------------------------

    def start(self) -> "App":
        self._stderr = open(self.stderr_path, "wb")
        self.started_at = time.monotonic()
        self.process = subprocess.Popen([str(self.program)], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self._stderr, start_new_session=True)
        return self

    @property
    def pid(self) -> int:
        assert self.process is not None
        return self.process.pid

    def wait_window(self, timeout: float = 30.0) -> int:
        """Waits until the program's window is mapped; returns its X window id."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or self.process.poll() is not None:
                raise AssertionError(f"no visible window within {timeout} s; exit status {self.process.poll()}; "
                                     f"stderr:\n{self.stderr()}")
            try:
                out = x_tool("xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid", str(self.pid),
                             "--name", f"^{WINDOW_TITLE}$", timeout=min(left, 2.0))
                self.window = int(out.split()[0])
                return self.window
            except subprocess.TimeoutExpired:
                continue
            except RuntimeError:
                # xdotool gives up when a window it looks at is destroyed meanwhile
                # (another program's, going away): search again.
                time.sleep(0.05)

    def wait_exit(self, timeout: float) -> int:
        assert self.process is not None
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end within {timeout} s") from None

    def kill(self) -> None:
        """Ends the program and everything it started (used at teardown)."""
        if self.process is None:
            return
        leftovers = descendants(self.pid)
        if self.process.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait(10)
        for pid in leftovers:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self._stderr.close()

    def stderr(self) -> str:
        try:
            return self.stderr_path.read_text(errors="replace")
        except OSError:
            return ""

    # ---- the window ---------------------------------------------------------------------

    def geometry(self) -> tuple[int, int, int, int]:
        """The client area: absolute x, y, width, height."""
        values: dict[str, int] = {}
        for line in x_tool("xwininfo", "-id", str(self.window)).splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":", 1)[1])
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])

    def activate(self) -> None:
        x_tool("xdotool", "windowactivate", "--sync", str(self.window))

    def key(self, *keys: str) -> None:
        """Real key presses (XTEST) into the focused window."""
        self.activate()
        x_tool("xdotool", "key", "--clearmodifiers", *keys)

    def click(self, x: int, y: int) -> None:
        """A real left click at a point of the client area."""
        self.activate()
        x_tool("xdotool", "mousemove", "--window", str(self.window), "--sync", str(x), str(y), "click", "1")

    def resize(self, width: int, height: int) -> None:
        x_tool("xdotool", "windowsize", str(self.window), str(width), str(height))

    def close(self) -> None:
        """Closes the window the way the user does: through the window manager."""
        x_tool("wmctrl", "-i", "-c", hex(self.window))
