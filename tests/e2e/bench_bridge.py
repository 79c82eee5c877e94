"""The in-world half of bench/bridge: the real program against the stand-in cloud, whose
page measures the bridge and prints the figures as one JSON line on standard output.

Started by tests/e2e/run with QUORVEL_E2E_SCRIPT=tests/e2e/bench_bridge.py (bench/bridge does
that), inside the same private world as the end-to-end tests. A benchmark, not a test.

- round trip: `calls` sequentially awaited `invoke('plugin:notification|is_permission_granted')`
  from the cloud page, per run, timed in the page.
- write_file: a save dialog answered once on the screen (world/dialogs.py) allows a file;
  then `fs.writeFile(path, bytes)` of `write_mib` MiB, per run, timed in the page around the
  awaited call (the body is made before). The file is checked at the end.
- disk: the same bytes written to a new file in the same folder with one write() and an
  fsync(), timed around both, before and after the page's writes (pooled): what the disk
  itself takes for the body, the floor under any write_file. Beside it, the CPU time the
  program's processes used per write: a figure that the machine's other load moves little.
- memory: the UI process's peak resident size (VmHWM, reset through /proc/PID/clear_refs)
  before and after one `fs.writeFile` of `memory_mib` MiB, done first, before any other write,
  plus the highest VmRSS seen by a 5 ms sampler meanwhile; the same for the web process, whose
  page made the body before the reset.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from world import dialogs, settings  # noqa: E402
from world.app import App, descendants  # noqa: E402
from world.cloud import CloudSite  # noqa: E402
from world.driver import driver_page  # noqa: E402
from world.https import HttpsServer, RecordingSite  # noqa: E402
from world.pattern import PATTERN_JS, pattern  # noqa: E402

DIALOG_TITLE = "Save benchmark"

_ROUND_TRIPS = """
const rates = [];
const answer = await window.__QUORVEL__.invoke('plugin:notification|is_permission_granted');
if (answer !== true) throw new Error('is_permission_granted answered ' + JSON.stringify(answer));
for (let run = 0; run < %(total)d; run++) {
  const start = performance.now();
  for (let i = 0; i < %(calls)d; i++) await window.__QUORVEL__.invoke('plugin:notification|is_permission_granted');
  const rate = %(calls)d / ((performance.now() - start) / 1000);
  if (run >= %(warmup)d) rates.push(rate);
}
return rates;
"""

_WRITES = """
const bytes = window.pattern(%(size)d, 7);
const rates = [];
for (let run = 0; run < %(total)d; run++) {
  const start = performance.now();
  await window.__QUORVEL__.fs.writeFile(%(path)s, bytes);
  const seconds = (performance.now() - start) / 1000;
  if (run >= %(warmup)d) rates.push(bytes.length / 1e6 / seconds);
}
return rates;
"""


def _status(pid: int) -> dict[str, int]:
    values = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        name, _, rest = line.partition(":")
        if name in ("VmHWM", "VmRSS"):
            values[name] = int(rest.split()[0]) * 1024
    return values


class RssSampler(threading.Thread):
    def __init__(self, pid: int) -> None:
        super().__init__(daemon=True)
        self.pid = pid
        self.peak = 0
        self.stop = threading.Event()

    def run(self) -> None:
        while not self.stop.is_set():
            try:
                self.peak = max(self.peak, _status(self.pid)["VmRSS"])
            except OSError:
                return
            time.sleep(0.005)


def web_process(app: App) -> int:
    for pid in descendants(app.pid):
        try:
            if Path(f"/proc/{pid}/comm").read_text().strip().startswith("WebKitWebProces"):
                return pid
        except OSError:
            continue
    raise AssertionError("the program has no web process")


def measure_memory(app: App, page, path: str, size: int) -> dict:
    page.run(f"window.big = window.pattern({size}, 3); return null;", timeout=120)
    time.sleep(1.0)  # let the page's allocation settle; it lives in the web process, not the UI process
    processes = {"ui": app.pid, "web": web_process(app)}
    for pid in processes.values():
        Path(f"/proc/{pid}/clear_refs").write_text("5")  # resets VmHWM to the current VmRSS
    before = {name: _status(pid) for name, pid in processes.items()}
    samplers = {name: RssSampler(pid) for name, pid in processes.items()}
    for sampler in samplers.values():
        sampler.start()
    start = time.monotonic()
    page.run(f"await window.__QUORVEL__.fs.writeFile({json.dumps(path)}, window.big); return null;", timeout=600)
    seconds = time.monotonic() - start
    for sampler in samplers.values():
        sampler.stop.set()
        sampler.join()
    after = {name: _status(pid) for name, pid in processes.items()}
    page.run("delete window.big; return null;")
    if os.path.getsize(path) != size:
        raise AssertionError(f"the {size}-byte write left {os.path.getsize(path)} bytes")
    result = {"bytes": size, "seconds": seconds}
    for name in processes:
        prefix = "" if name == "ui" else name + "_"
        result.update({prefix + "rss_before": before[name]["VmRSS"], prefix + "hwm_before": before[name]["VmHWM"],
                       prefix + "hwm_after": after[name]["VmHWM"], prefix + "rss_after": after[name]["VmRSS"],
                       prefix + "sampled_peak_rss": samplers[name].peak,
                       prefix + "growth": after[name]["VmHWM"] - before[name]["VmHWM"]})
    return result


def cpu_seconds(pids: list[int]) -> dict[str, float]:
    """User and system time each kind of process has used so far: ui (the first), web, network, other."""
    used: dict[str, float] = {}
    for number, pid in enumerate(pids):
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        kind = "ui" if number == 0 else "web" if name.startswith("WebKitWebProces") else \
            "network" if name.startswith("WebKitNetworkPr") else "other"
        used[kind] = used.get(kind, 0.0) + (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return used


def disk_rates(folder: Path, data: bytes, runs: int, warmup: int) -> list[float]:
    """MB/s of write() + fsync() of `data` to a new file in `folder`, per run."""
    rates = []
    path = folder / "disk-reference.bin"
    for run in range(warmup + runs):
        start = time.monotonic()
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
            os.fsync(fd)
        finally:
            os.close(fd)
        seconds = time.monotonic() - start
        path.unlink()
        if run >= warmup:
            rates.append(len(data) / 1e6 / seconds)
    return rates


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--calls", type=int, default=5000)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--write-runs", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--write-mib", type=int, default=64)
    parser.add_argument("--memory-mib", type=int, default=256)
    parser.add_argument("--out", help="folder the page writes into (default: BUILD/bench-bridge-out)")
    parser.add_argument("--skip", action="append", default=[], choices=["roundtrip", "write", "memory"])
    args = parser.parse_args()

    world = settings.from_environment()
    if world is None:
        sys.exit("bench_bridge.py: run it through tests/e2e/run (bench/bridge does)")
    out = Path(args.out or world.build_dir / "bench-bridge-out")
    made_out = not out.exists()
    out.mkdir(parents=True, exist_ok=True)
    target = out / "bench.bin"
    if target.exists():
        sys.exit(f"bench_bridge.py: {target} exists; choose another --out")

    cloud = CloudSite()
    cloud.pages["/bench"] = driver_page(PATTERN_JS, title="Bridge benchmark")
    cloud.page_scenario = "location.href = '/bench';"
    sites = {world.cloud_host: cloud}
    for host in (world.update_host, *world.other_hosts):
        sites[host] = RecordingSite()
    server = HttpsServer(world.tls_dir, sites)
    server.start()
    home = world.root / "bench-app"
    app = App(world.program(), home, world.artifacts / "bench-bridge.stderr.txt")
    results: dict = {"program": str(world.program()), "out": str(out)}
    try:
        app.start()
        app.wait_window()
        page = cloud.driver.wait_page("/bench", timeout=30)

        if "roundtrip" not in args.skip:
            rates = page.run(_ROUND_TRIPS % {"calls": args.calls, "total": args.warmup + args.runs,
                                             "warmup": args.warmup}, timeout=1800)
            results["roundtrip"] = {"unit": "calls/s", "calls": args.calls, "rates": rates}

        if "write" not in args.skip or "memory" not in args.skip:
            saving = page.submit(f"return await __QUORVEL__.dialog.save({{ title: {json.dumps(DIALOG_TITLE)} }})")
            dialogs.save_as(DIALOG_TITLE, str(target))
            chosen = page.result(saving, timeout=30)
            if chosen != str(target):
                raise AssertionError(f"the save dialog answered {chosen!r}")

        if "memory" not in args.skip:
            results["memory"] = measure_memory(app, page, str(target), args.memory_mib << 20)

        if "write" not in args.skip:
            size = args.write_mib << 20
            body = pattern(size, 7)
            half = (args.write_runs + 1) // 2
            disk = disk_rates(out, body, half, args.warmup)
            processes = [app.pid, *descendants(app.pid)]
            cpu_before = cpu_seconds(processes)
            rates = page.run(_WRITES % {"size": size, "total": args.warmup + args.write_runs, "warmup": args.warmup,
                                        "path": json.dumps(str(target))}, timeout=1800)
            cpu_after = cpu_seconds(processes)
            cpu = {kind: (cpu_after[kind] - cpu_before.get(kind, 0.0)) / (args.warmup + args.write_runs)
                   for kind in cpu_after}
            disk += disk_rates(out, body, args.write_runs - half, 0)
            if target.read_bytes() != body:
                raise AssertionError("the written file differs from the page's bytes")
            results["write"] = {"unit": "MB/s", "bytes": size, "rates": rates, "disk_rates": disk, "cpu_seconds": cpu}
    finally:
        app.kill()
        server.stop()
        target.unlink(missing_ok=True)
        if made_out:
            out.rmdir()
    print("BENCH-RESULT " + json.dumps(results), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
