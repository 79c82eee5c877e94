"""The private desktop session the programs run in: an X display and a session bus."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from . import processes


class Session:
    """A private Xvfb (unless a display is given) and a private session bus, which is what
    dbus-run-session provides, with the daemon's address kept to recognise what it starts."""

    def __init__(self, display_name):
        self.started = []
        self.bus_address = None
        self.base_env = {k: v for k, v in os.environ.items()
                         if k not in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE",
                                      "WAYLAND_DISPLAY", "SESSION_MANAGER")
                         and not (k.startswith("XDG_") and not k.endswith("_DIRS"))}
        self.base_env["GDK_BACKEND"] = "x11"
        self.home = tempfile.mkdtemp(prefix="quorvel-bench-session-")
        try:
            self.display = display_name or self._start_xvfb()
            self.base_env["DISPLAY"] = self.display
            runtime = os.path.join(self.home, "runtime")
            os.makedirs(runtime, mode=0o700)
            self.base_env["XDG_RUNTIME_DIR"] = runtime
            self.bus_pid, self.bus_address = self._start_bus()
        except BaseException:
            self.close()
            raise

    def started_pids(self):
        return {proc.pid for proc in self.started}

    def _start_xvfb(self):
        if not shutil.which("Xvfb"):
            sys.exit("bench/startup: Xvfb is missing (apt-get install xvfb)")
        read_fd, write_fd = os.pipe()
        # A black root (-br): a window that has not drawn yet never shows a pattern.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24",
                                 "-nolisten", "tcp", "-br", "-noreset"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.started.append(xvfb)
        with os.fdopen(read_fd) as reader:
            number = reader.readline().strip()
        if not number:
            sys.exit("bench/startup: Xvfb did not start")
        return ":" + number

    def _start_bus(self):
        if not shutil.which("dbus-daemon"):
            sys.exit("bench/startup: dbus-daemon is missing (apt-get install dbus)")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                               env=self.base_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.started.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            sys.exit("bench/startup: dbus-daemon did not start")
        self.base_env["DBUS_SESSION_BUS_ADDRESS"] = address
        return bus.pid, address

    def services(self):
        return processes.session_services(self.bus_address) if self.bus_address else {}

    def close(self):
        """Ends the display, the bus and every service the bus started, by process id."""
        left = list(self.services())
        for proc in reversed(self.started):
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        for pid in left:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        time.sleep(0.2)
        processes.reap(left)
        shutil.rmtree(self.home, ignore_errors=True)
