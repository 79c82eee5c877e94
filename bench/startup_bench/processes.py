"""A program's process tree seen from /proc: its members, their memory and CPU time, its end.

The benchmark makes itself a child subreaper, so that a helper a program leaves
behind (double fork, dead parent) comes back to it instead of init: such orphans
count as the program's. Services that the private session bus starts on demand
also come back to it; they are told apart by the variable the bus gives them.
"""
import os
import signal
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    import ctypes
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def _stat_fields(pid):
    """The fields of /proc/PID/stat after the command name (state is the first)."""
    with open(f"/proc/{pid}/stat", "rb") as stat:
        text = stat.read()
    return text[text.rindex(b")") + 2:].split()


def read_ppids():
    ppids = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                ppids[int(entry)] = int(_stat_fields(entry)[1])
            except (OSError, ValueError):
                pass
    return ppids


def descendants(roots, ppids=None):
    """The roots that exist and every process below them."""
    ppids = read_ppids() if ppids is None else ppids
    children = {}
    for pid, ppid in ppids.items():
        children.setdefault(ppid, []).append(pid)
    found, stack = [], list(roots)
    while stack:
        pid = stack.pop()
        if pid in ppids and pid not in found:
            found.append(pid)
            stack.extend(children.get(pid, []))
    return found


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as name:
            return name.read().strip()
    except OSError:
        return "?"


def is_zombie(pid):
    try:
        return _stat_fields(pid)[0] == b"Z"
    except OSError:
        return False


def memory_kib(pid):
    """(Pss, Anonymous) of a process in KiB. Pss divides a library's pages among every process
    of the machine that maps them, so it moves with what else runs; anonymous memory does not."""
    pss = anonymous = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith("Anonymous:"):
                    anonymous = int(line.split()[1])
    except OSError:
        pass
    return pss, anonymous


def cpu_ms(pid):
    """User + system time of a process, and of the children it has waited for."""
    try:
        fields = _stat_fields(pid)
    except OSError:
        return 0.0
    return sum(int(v) for v in fields[11:15]) * 1000 / CLOCK_TICKS


def start_ticks(pid):
    """When the process started, in clock ticks since boot (0 if it is gone)."""
    try:
        return int(_stat_fields(pid)[19])
    except (OSError, ValueError, IndexError):
        return 0


def process_kind(name):
    for prefix, kind in (("WebKitWebProces", "web"), ("WebKitNetworkPr", "network"), ("bwrap", "bwrap"),
                         ("xdg-dbus-proxy", "dbus-proxy")):
        if name.startswith(prefix):
            return kind
    return "other:" + name


def _environment(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            entries = environ.read().split(b"\0")
    except OSError:
        return {}
    return dict(entry.split(b"=", 1) for entry in entries if b"=" in entry)


def is_session_service(pid, bus_address):
    """Started on demand by our session bus (accessibility bus, portals), which marks what it
    starts with DBUS_STARTER_ADDRESS; the programs under test never carry that variable."""
    env = _environment(pid)
    ours = bus_address.encode()
    return b"DBUS_STARTER_ADDRESS" in env and ours in (env.get(b"DBUS_STARTER_ADDRESS"),
                                                        env.get(b"DBUS_SESSION_BUS_ADDRESS"))


def session_services(bus_address):
    """Our session bus's services and what they started: {pid: (name, Pss KiB)}."""
    roots = [pid for pid in read_ppids() if is_session_service(pid, bus_address)]
    return {pid: (comm(pid), memory_kib(pid)[0]) for pid in descendants(roots)}


class Tree:
    """The processes of one program run: what it started, plus what was re-parented to us."""

    def __init__(self, proc, started, bus_address):
        self.proc = proc
        self.known = set(started) | {proc.pid}
        self.bus_address = bus_address

    def orphans(self):
        me = os.getpid()
        return [pid for pid, ppid in read_ppids().items()
                if ppid == me and pid not in self.known and not is_zombie(pid)
                and not is_session_service(pid, self.bus_address)]

    def members(self):
        return descendants([self.proc.pid] + self.orphans())

    def figures(self):
        """One entry per process: pid, kind, Pss and anonymous memory (MiB), CPU time (ms), and
        when it started after the program did (ms, to the clock tick)."""
        entries = []
        origin = start_ticks(self.proc.pid)
        for pid in self.members():
            pss, anonymous = memory_kib(pid)
            entries.append({"pid": pid, "kind": "ui" if pid == self.proc.pid else process_kind(comm(pid)),
                            "pss_mib": pss / 1024, "anon_mib": anonymous / 1024, "cpu_ms": cpu_ms(pid),
                            "started_ms": (start_ticks(pid) - origin) * 1000 / CLOCK_TICKS})
        return entries

    def end(self, grace=5.0):
        """Ends the program and all it left behind, by process id, and waits until every one
        of them is gone: the next run must not share the machine with them."""
        pids = self.members()
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        _signal_all(pids, signal.SIGTERM)  # some helpers run in sessions of their own
        if not self._wait_gone(pids, grace):
            _signal_all(pids, signal.SIGKILL)
            self._wait_gone(pids, grace)
        self.proc.wait()
        me = os.getpid()
        reap([pid for pid, ppid in read_ppids().items() if ppid == me and pid not in self.known and is_zombie(pid)])

    def _wait_gone(self, pids, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.proc.poll()
            reap(pids)
            if not any(os.path.exists(f"/proc/{pid}") for pid in pids):
                return True
            time.sleep(0.01)
        return False


def _signal_all(pids, signum):
    for pid in pids:
        try:
            os.kill(pid, signum)
        except ProcessLookupError:
            pass


def reap(pids):
    """Collects the exit status of those of `pids` that are our ended children."""
    for pid in pids:
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass


def machine_busy_ms():
    """CPU time the whole machine has spent busy since boot, summed over its CPUs (ms)."""
    with open("/proc/stat") as stat:
        fields = [int(v) for v in stat.readline().split()[1:]]
    idle = fields[3] + fields[4]  # idle + iowait
    return (sum(fields[:8]) - idle) * 1000 / CLOCK_TICKS


def wait_for_quiet(max_wait_s, idle_share=0.7, sample_s=0.5):
    """Waits, up to `max_wait_s`, until the machine's CPUs were idle for `idle_share` of a
    short sample; returns the busy share of the last sample."""
    deadline = time.monotonic() + max_wait_s
    cpus = os.cpu_count() or 1
    while True:
        before = machine_busy_ms()
        time.sleep(sample_s)
        busy_share = (machine_busy_ms() - before) / (sample_s * 1000 * cpus)
        if busy_share <= 1 - idle_share or time.monotonic() >= deadline:
            return busy_share
