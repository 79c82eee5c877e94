"""The in-world half of bench/cloud-start: spawn to the first paint of the cloud page, for the
program (start page, probe, switch) and for a bare WebKitGTK program that opens the cloud
address directly (BUILD/bench/startup_baseline with the address as its argument), in turns.

Started by tests/e2e/run with QUORVEL_E2E_SCRIPT=tests/e2e/bench_cloud_start.py (bench/cloud-start
does that). The stand-in cloud listens on 127.0.0.2 and keeps connections open, as a real one does; a relay on 127.0.0.1:443, where the test
hosts file sends the cloud's name, holds every byte `--delay-ms` in each direction (world/delay_proxy.py).
The first paint is the first moment the window's centre shows the stand-in page's background,
read from the X server every few milliseconds. Each run has fresh XDG directories. A benchmark, not a test.
"""

from __future__ import annotations

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from Xlib import X, Xatom, display as xdisplay  # noqa: E402

from world import settings  # noqa: E402
from world.app import descendants  # noqa: E402
from world.cloud import PAGE_BACKGROUND, CloudSite  # noqa: E402
from world.delay_proxy import DelayProxy  # noqa: E402
from world.https import HttpsServer, RecordingSite  # noqa: E402

SERVER = ("127.0.0.2", 443)
# Further references, each a bare engine from BUILD/bench with an argument list; {cloud} is the
# cloud address. "sandboxed": opening the cloud directly with the client's web process sandbox.
# "start-page": the bare engine showing the compiled-in start page, which probes and switches as
# in the client: the sequence itself, without anything else of the client.
REFERENCES = {"sandboxed": ["startup_variant", "--sandbox", "{cloud}"], "start-page": ["startup_baseline"]}
POLL_S = 0.004
CLOUD_PIXEL = bytes((PAGE_BACKGROUND[2], PAGE_BACKGROUND[1], PAGE_BACKGROUND[0]))  # the server's BGRX order


class Screen:
    def __init__(self) -> None:
        self.display = xdisplay.Display()
        self.display.set_error_handler(lambda error, request: None)
        self.root = self.display.screen().root
        self.wm_pid = self.display.intern_atom("_NET_WM_PID")

    def window_of(self, pid: int):
        try:
            # The window manager's frames hold the programs' windows.
            for frame in self.root.query_tree().children:
                for window in (frame, *frame.query_tree().children):
                    prop = window.get_full_property(self.wm_pid, Xatom.CARDINAL)
                    if prop is not None and len(prop.value) and prop.value[0] == pid \
                            and window.get_attributes().map_state == X.IsViewable:
                        return window
        except Exception:  # noqa: BLE001 - a window went away while we looked
            pass
        return None

    def centre_pixel(self, window) -> bytes | None:
        try:
            geometry = window.get_geometry()
            image = window.get_image(geometry.width // 2, geometry.height // 2, 1, 1, X.ZPixmap, 0xFFFFFFFF)
            return bytes(image.data[:3])
        except Exception:  # noqa: BLE001
            return None


def one_run(screen: Screen, command: list[str], home: Path, timeout: float) -> float:
    """Seconds from spawn to the cloud page's first paint."""
    env = dict(os.environ)
    for name in ("DATA", "CACHE", "CONFIG"):
        path = home / name.lower()
        path.mkdir(parents=True)
        env[f"XDG_{name}_HOME"] = str(path)
    spawned = time.monotonic()
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        window = None
        while time.monotonic() - spawned < timeout:
            if process.poll() is not None:
                raise RuntimeError(f"{command[0]} ended with {process.returncode}")
            window = window or screen.window_of(process.pid)
            if window is not None and screen.centre_pixel(window) == CLOUD_PIXEL:
                return time.monotonic() - spawned
            time.sleep(POLL_S)
        raise RuntimeError(f"{command[0]}: no cloud page within {timeout} s")
    finally:
        leftovers = descendants(process.pid)
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        for pid in leftovers:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        process.wait()


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--delay-ms", type=float, default=50.0, help="one-way delay of the relay")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--http2", action="store_true", help="the stand-in cloud offers h2 beside http/1.1")
    parser.add_argument("--reference", action="append", choices=sorted(REFERENCES), default=[],
                        help="another program in the turns (bench/cloud-start says what each is)")
    args = parser.parse_args()

    world = settings.from_environment()
    if world is None:
        sys.exit("bench_cloud_start.py: run it through tests/e2e/run (bench/cloud-start does that)")
    baseline = world.build_dir / "bench" / "startup_baseline"
    if not baseline.exists():
        sys.exit(f"bench_cloud_start.py: {baseline} is missing (configure with -DQUORVEL_BUILD_BENCH=ON)")
    programs = {"client": [str(world.program())], "baseline": [str(baseline), world.cloud_origin + "/"]}
    for name in args.reference:
        program, *arguments = REFERENCES[name]
        programs[name] = [str(baseline.with_name(program))] + [a.format(cloud=world.cloud_origin + "/")
                                                               for a in arguments]

    sites = {world.cloud_host: CloudSite()}
    for host in (world.update_host, *world.other_hosts):
        sites[host] = RecordingSite()
    server = HttpsServer(world.tls_dir, sites, address=SERVER, keep_alive=True, http2=args.http2)
    server.start()
    proxy = DelayProxy(("127.0.0.1", 443), SERVER, args.delay_ms / 1000).start()
    screen = Screen()
    times: dict[str, list[float]] = {name: [] for name in programs}
    # Where the time went: spawn to the probe's and the page's arrival at the server, connections made.
    steps: dict[str, list[dict]] = {name: [] for name in programs}
    run = 0
    repeated: list[str] = []  # reference runs that failed and were run again
    try:
        for round_number in range(args.warmup + args.runs):
            # Each program goes first in turn.
            names = list(programs)
            shift = round_number % len(names)
            order = names[shift:] + names[:shift]
            for name in order:
                for attempt in (1, 2):
                    run += 1
                    spawned, connections = time.monotonic(), proxy.accepted
                    try:
                        seconds = one_run(screen, programs[name], world.root / f"cloud-start-{run}", args.timeout)
                        break
                    except RuntimeError as error:
                        # A bare reference that never shows the cloud gets one more go; the client none.
                        if name != "client" and attempt == 1:
                            asked = [r.route for r in server.log.entries() if r.time >= spawned]
                            repeated.append(f"{name}: {error} (the stand-ins were asked for {asked or 'nothing'})")
                            continue
                        raise RuntimeError(f"{error}; what the stand-in servers were asked:\n{server.log.dump()}") \
                            from None
                cloud = [r for r in server.log.entries(host=world.cloud_host) if r.time >= spawned]
                first = {}
                for r in cloud:
                    first.setdefault(r.route, r)
                probe, page = first.get("/healthz"), first.get("/")
                if round_number >= args.warmup:
                    times[name].append(seconds)
                    steps[name].append({"probe": probe and probe.time - spawned, "page": page and page.time - spawned,
                                        "connections": proxy.accepted - connections,
                                        "cloud_connections": len({r.connection for r in cloud}),
                                        "page_on_probe_connection": bool(probe and page
                                                                         and probe.connection == page.connection),
                                        "protocol": page.protocol if page else None})
                time.sleep(0.3)
    finally:
        proxy.stop()
        server.stop()
    paired = [c / b for c, b in zip(times["client"], times["baseline"])]
    result = {"delay_ms": args.delay_ms, "http2": args.http2, "times": times, "paired": paired, "steps": steps,
              "median": {k: statistics.median(v) for k, v in times.items()},
              "paired_median": statistics.median(paired), "repeated": repeated,
              # The client against each further reference, run by run.
              "paired_references": {name: [c / r for c, r in zip(times["client"], times[name])]
                                    for name in args.reference}}
    print("BENCH-RESULT " + json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
