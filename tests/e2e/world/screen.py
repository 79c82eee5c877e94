"""Screenshots and pixel checks.

Grabs for analysis go straight through the X protocol (python-xlib): a grab of a
few pixels takes well under a millisecond, so a test can watch the window from
the moment it maps. Screenshots kept as artifacts are written by ImageMagick's
`import`.
"""

from __future__ import annotations

import re
import subprocess
from dataclasses import dataclass
from pathlib import Path

from Xlib import X, Xatom, display as xdisplay
from Xlib.error import XError

Colour = tuple[int, int, int]


def rgb(text: str) -> Colour:
    text = text.lstrip("#")
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16))


@dataclass(frozen=True)
class Box:
    left: int
    top: int
    right: int  # exclusive
    bottom: int  # exclusive

    @property
    def centre(self) -> tuple[int, int]:
        return ((self.left + self.right) // 2, (self.top + self.bottom) // 2)

    @property
    def width(self) -> int:
        return self.right - self.left

    @property
    def height(self) -> int:
        return self.bottom - self.top


class Image:
    """An RGB image: 3 bytes a pixel, row after row."""

    def __init__(self, width: int, height: int, data: bytes):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x: int, y: int) -> Colour:
        i = (y * self.width + x) * 3
        return (self.data[i], self.data[i + 1], self.data[i + 2])

    def positions(self, colour: Colour) -> list[tuple[int, int]]:
        """Every pixel of exactly this colour, as (x, y)."""
        found = []
        for match in re.finditer(re.escape(bytes(colour)), self.data):
            start = match.start()
            if start % 3 == 0:
                index = start // 3
                found.append((index % self.width, index // self.width))
        return found

    def count(self, colour: Colour) -> int:
        return len(self.positions(colour))

    def crop(self, box: Box) -> "Image":
        rows = [self.data[(y * self.width + box.left) * 3:(y * self.width + box.right) * 3]
                for y in range(box.top, box.bottom)]
        return Image(box.width, box.height, b"".join(rows))

    def solid_block(self, colour: Colour, min_run: int, max_gap: int = 3) -> Box | None:
        """The lowest block of rows that each hold at least min_run pixels of this colour.

        Finds a filled control (a button) while ignoring narrower shapes of the same
        colour; up to max_gap weaker rows (a line of text across it) may interrupt it.
        """
        rows: dict[int, list[int]] = {}
        for x, y in self.positions(colour):
            rows.setdefault(y, []).append(x)
        wide = sorted((y for y, xs in rows.items() if len(xs) >= min_run), reverse=True)
        if not wide:
            return None
        bottom = top = wide[0]
        for y in wide[1:]:
            if top - y > max_gap + 1:
                break
            top = y
        xs = [x for y in range(top, bottom + 1) for x in rows.get(y, [])]
        return Box(min(xs), top, max(xs) + 1, bottom + 1)


class Screen:
    def __init__(self) -> None:
        self._display = xdisplay.Display()

    def close(self) -> None:
        self._display.close()

    def grab(self, window: int, box: Box | None = None) -> Image:
        """The pixels of a window (or a part of it) as they are on the screen now."""
        resource = self._display.create_resource_object("window", window)
        if box is None:
            geometry = resource.get_geometry()
            box = Box(0, 0, geometry.width, geometry.height)
        raw = resource.get_image(box.left, box.top, box.width, box.height, X.ZPixmap, 0xFFFFFFFF).data
        # Depth 24 on a little-endian server: B, G, R, unused.
        out = bytearray(box.width * box.height * 3)
        out[0::3] = raw[2::4]
        out[1::3] = raw[1::4]
        out[2::3] = raw[0::4]
        return Image(box.width, box.height, bytes(out))

    def sample(self, window: int, points: list[tuple[int, int]]) -> list[Colour]:
        """A few single pixels, each grabbed on its own: the fastest look at a window."""
        return [self.grab(window, Box(x, y, x + 1, y + 1)).pixel(0, 0) for x, y in points]

    def mapped_client(self, pid: int) -> int | None:
        """The window manager's client window of this process once it is on the screen, else None.

        Cheap enough to call in a tight loop: it catches a window within a millisecond of mapping.
        """
        root = self._display.screen().root
        clients = root.get_full_property(self._atom("_NET_CLIENT_LIST"), Xatom.WINDOW)
        for window_id in (clients.value if clients else []):
            window = self._display.create_resource_object("window", window_id)
            try:
                owner = window.get_full_property(self._atom("_NET_WM_PID"), Xatom.CARDINAL)
                if owner and owner.value[0] == pid and window.get_attributes().map_state == X.IsViewable:
                    return window_id
            except XError:
                continue  # it went away meanwhile
        return None

    def _atom(self, name: str) -> int:
        return self._display.intern_atom(name)


class MapWatch:
    """Records every top-level window mapped on the screen while it is open."""

    def __init__(self) -> None:
        self._display = xdisplay.Display()
        self._display.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self._display.sync()

    def mapped(self) -> list[int]:
        self._display.sync()
        windows = []
        while self._display.pending_events():
            event = self._display.next_event()
            if event.type == X.MapNotify:
                windows.append(event.window.id)
        return windows

    def close(self) -> None:
        self._display.close()


def save_screenshot(path: Path, window: int | None = None) -> Path:
    """Writes a PNG of the whole screen (or of one window) with ImageMagick."""
    path.parent.mkdir(parents=True, exist_ok=True)
    target = "root" if window is None else str(window)
    subprocess.run(["import", "-window", target, str(path)], check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path
