"""What the start page looks like on the screen, and how to wait for its states."""

from __future__ import annotations

from dataclasses import dataclass

from .app import App, wait_until
from .screen import Box, Colour, Image, Screen, rgb

# The mark's peaks; also the dark scheme's button colour.
MARK_GREEN = rgb("#3ecf8e")


@dataclass(frozen=True)
class Scheme:
    name: str
    gtk_theme: str | None  # GTK_THEME for the program; None: GTK's default theme
    background: Colour
    button: Colour
    button_text: Colour

    @property
    def env(self) -> dict[str, str]:
        return {"GTK_THEME": self.gtk_theme} if self.gtk_theme else {}


LIGHT = Scheme("light", None, rgb("#f3f7f5"), rgb("#0d7d58"), rgb("#ffffff"))
DARK = Scheme("dark", "Adwaita:dark", rgb("#0f1714"), rgb("#3ecf8e"), rgb("#06261a"))

# A row of the button holds at least this many pixels of its colour, even where its
# text crosses it; no row of the 72-pixel mark does (its peaks are narrower and split
# by their shadow faces), so the mark's green never passes for the dark button.
_BUTTON_MIN_ROW = 60


def retry_button(image: Image, scheme: Scheme) -> Box | None:
    """The "Try again" button's box in the image, or None when it is not shown."""
    box = image.solid_block(scheme.button, _BUTTON_MIN_ROW)
    return box if box and box.height >= 20 else None


def wait_offline(screen: Screen, app: App, scheme: Scheme = LIGHT, timeout: float = 20.0) -> Box:
    """Waits until the offline state (its button) is painted; returns the button's box."""
    return wait_until(lambda: retry_button(screen.grab(app.window), scheme), timeout, interval=0.1,
                      what=f"the offline state's Try again button ({scheme.name} scheme)")


def wait_button_hidden(screen: Screen, app: App, scheme: Scheme = LIGHT, timeout: float = 10.0) -> None:
    wait_until(lambda: retry_button(screen.grab(app.window), scheme) is None, timeout, interval=0.1,
               what="the Try again button to be hidden")
