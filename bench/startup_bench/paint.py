"""One run of one program: spawn it, watch the X server for its first paint, take its figures.

The first paint is the first frame in which the start page's mark/heading area
holds content: before it, that area is one flat colour (the window's or the web
view's background); the page draws text and the mark there. The X server tells
us when the window is mapped (SubstructureNotify on the root) and each time its
pixels change (a DAMAGE object on the window); the area is then read with
XGetImage. A poll backs the events up (every 25 ms, or every 2 ms on a server
without DAMAGE); each run records whether an event or the poll saw the paint.
"""
import os
import select
import shutil
import subprocess
import tempfile
import time

from Xlib import X, Xatom, display as xdisplay, error as xerror
from Xlib.ext import damage as xdamage

from .processes import Tree, machine_busy_ms

POLL_S = 0.002  # without DAMAGE events
BACKUP_POLL_S = 0.025  # with them
# The probed region, relative to the window's centre: the mark, the heading and the
# message line, in both layouts of the page ("Connecting…" and offline).
PROBE_HALF_WIDTH, PROBE_ABOVE, PROBE_BELOW = 100, 130, 40
MIN_CONTENT_PIXELS = 64  # pixels that differ from the region's corner
MARK_GREEN = bytes((0x8E, 0xCF, 0x3E))  # the mark's #3ecf8e in the server's BGRX order
MARK_WAIT_S = 5.0  # how long after the first paint to wait for the mark (a reference figure)


class Probe:
    """A connection to the X server that finds a program's window and reads its pixels."""

    def __init__(self, display_name):
        self.display = xdisplay.Display(display_name)
        # Windows come and go while we look: the errors that follow are expected, not news.
        self.display.set_error_handler(lambda error, request: None)
        self.root = self.display.screen().root
        self.damage = None
        self.wm_pid = self.display.intern_atom("_NET_WM_PID")
        self.has_damage = self.display.has_extension(xdamage.extname)
        if self.has_damage:
            self.display.damage_query_version()
        self.poll_s = BACKUP_POLL_S if self.has_damage else POLL_S
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)

    def find_window(self, pid):
        """The program's mapped top-level window, if it has one yet."""
        try:
            for window in self.root.query_tree().children:
                prop = window.get_full_property(self.wm_pid, Xatom.CARDINAL)
                if prop is not None and len(prop.value) and prop.value[0] == pid \
                        and window.get_attributes().map_state == X.IsViewable:
                    return window
        except xerror.XError:
            pass  # a window went away while we looked
        return None

    def watch_damage(self, window):
        if self.has_damage:
            self.damage = window.damage_create(xdamage.DamageReportNonEmpty)

    def wait_event(self, deadline):
        """Waits for the server's events until `deadline`; true if a window was mapped or drawn."""
        changed = False
        if not self.display.pending_events():
            pause = deadline - time.monotonic()
            if pause > 0:
                select.select([self.display], [], [], pause)
        while self.display.pending_events():
            event = self.display.next_event()
            if self.has_damage and event.type == self.display.extension_event.DamageNotify:
                if event.damage == self.damage:  # not one of an earlier run's window
                    self.display.damage_subtract(event.damage)
                    changed = True
            elif event.type in (X.MapNotify, X.ReparentNotify):
                changed = True
        return changed

    @staticmethod
    def region(window):
        geometry = window.get_geometry()
        x = max(geometry.width // 2 - PROBE_HALF_WIDTH, 0)
        y = max(geometry.height // 2 - PROBE_ABOVE, 0)
        return x, y, min(2 * PROBE_HALF_WIDTH, geometry.width - x), min(PROBE_ABOVE + PROBE_BELOW, geometry.height - y)

    @staticmethod
    def grab(window, region):
        try:
            return window.get_image(*region, X.ZPixmap, 0xFFFFFFFF).data
        except xerror.XError:
            return None


def content_pixels(pixels):
    """How many 32-bit pixels differ from the first one."""
    return len(pixels) // 4 - pixels.count(pixels[:4])


def save_ppm(path, pixels, width, height):
    rgb = bytearray(width * height * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
    with open(path, "wb") as out:
        out.write(b"P6 %d %d 255\n" % (width, height) + bytes(rgb))


def fresh_xdg(home):
    env = {}
    for var, sub in (("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                     ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state")):
        env[var] = os.path.join(home, sub)
        os.makedirs(env[var])
    return env


def run_once(session, probe, name, command, timeout, frame_path=None):
    """Measures one start of `command`: a dict of figures, or with "error" and "stderr_tail"."""
    home = tempfile.mkdtemp(prefix="quorvel-bench-run-")
    env = dict(session.base_env, **fresh_xdg(home))
    log_path = os.path.join(home, "stderr.log")
    result = {"program": name}
    with open(log_path, "wb") as log:
        busy_at_start = machine_busy_ms()
        start = time.monotonic()
        proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True)
        tree = Tree(proc, session.started_pids(), session.bus_address)
        try:
            _watch(proc, tree, probe, start, timeout, result, frame_path, busy_at_start)
        except RuntimeError as failure:
            result["error"] = str(failure)
        finally:
            tree.end()
    if "error" in result:
        with open(log_path, "rb") as log:
            result["stderr_tail"] = log.read()[-2000:].decode("utf-8", "replace")
    shutil.rmtree(home, ignore_errors=True)
    return result


def _watch(proc, tree, probe, start, timeout, result, frame_path, busy_at_start):
    window = region = painted = None
    next_poll = start
    while "mark_ms" not in result:
        event = probe.wait_event(next_poll)
        now = time.monotonic()
        polled = now >= next_poll
        if polled:
            next_poll = now + probe.poll_s
        if painted is not None and now > painted + MARK_WAIT_S:
            return  # the mark is a reference figure only
        if painted is None and now > start + timeout:
            raise RuntimeError(f"no first paint within {timeout:.0f} s")
        if proc.poll() is not None:
            if painted is not None:
                return
            raise RuntimeError(f"exited with status {proc.returncode} before its first paint")
        if not (event or polled):
            continue
        if window is None:
            window = probe.find_window(proc.pid)
            if window is not None:
                result["window_ms"] = (time.monotonic() - start) * 1000
                region = probe.region(window)
                probe.watch_damage(window)
            continue
        pixels = probe.grab(window, region)
        if not pixels:
            continue
        if painted is None and content_pixels(pixels) >= MIN_CONTENT_PIXELS:
            painted = time.monotonic()
            busy = machine_busy_ms() - busy_at_start
            result["first_paint_ms"] = (painted - start) * 1000
            result["seen_by"] = "poll" if polled and not event else "event"
            result["processes"] = tree.figures()
            for figure in ("pss_mib", "anon_mib", "cpu_ms"):
                result[figure] = sum(entry[figure] for entry in result["processes"])
            web = [entry["started_ms"] for entry in result["processes"] if entry["kind"] == "web"]
            if web:
                result["web_started_ms"] = min(web)
            # What the rest of the machine ran meanwhile (this script included), in CPUs.
            result["others_cpus"] = max(busy - result["cpu_ms"], 0.0) / result["first_paint_ms"]
            result["figures_read_ms"] = (time.monotonic() - painted) * 1000
            if frame_path:
                save_ppm(frame_path, pixels, region[2], region[3])
            if MARK_GREEN in pixels:
                result["mark_ms"] = result["first_paint_ms"]
        elif painted is not None and MARK_GREEN in pixels:
            result["mark_ms"] = (time.monotonic() - start) * 1000
