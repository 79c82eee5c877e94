"""The context menu: only what works in this window, spelling suggestions, saving an image."""

import struct
import zlib

from world.app import App, wait_until, x_tool
from world.driver import driver_page
from world.https import Response
from world.menu import choose, menu_items, wait_menu

_PAGE = """
<p id="text" style="position: absolute; left: 20px; top: 20px; margin: 0; font: 20px sans-serif">Some plain text</p>
<a id="link" href="/elsewhere" style="position: absolute; left: 20px; top: 80px">a link</a>
<img id="image" src="/picture.png" style="position: absolute; left: 20px; top: 140px; width: 100px; height: 100px">
<textarea id="field" spellcheck="true" style="position: absolute; left: 20px; top: 280px; width: 400px;
  height: 60px; font: 20px sans-serif"></textarea>
"""

# Offered by the engine by default, but opening windows or saving where the user did not choose.
_NEVER = {"Open Link", "Open Link in New Window", "Download Linked File", "Open Image in New Window",
          "Copy Image Address", "Open Frame in New Window", "Inspect Element", "Download Video", "Download Audio",
          "Open Video in New Window", "Open Audio in New Window", "Input Methods", "Insert Unicode Control Character"}


def png(width: int, height: int) -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"\x20\x80\x40" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


PICTURE = png(20, 20)


def open_menu_page(cloud, launch, prepare=None):
    cloud.pages["/menu"] = driver_page(_PAGE)
    cloud.pages["/picture.png"] = Response(200, PICTURE, "image/png")
    cloud.page_scenario = "location.href = '/menu';"
    app = launch(prepare=prepare)
    page = cloud.driver.wait_page("/menu")
    wait_until(lambda: page.run("return document.getElementById('image').complete;"), 10, what="the image")
    return app, page


def right_click(app: App, x: int, y: int) -> list[str]:
    app.activate()
    x_tool("xdotool", "mousemove", "--window", str(app.window), "--sync", str(x), str(y), "click", "3")
    return wait_menu(app.pid)


def dismiss(app: App) -> None:
    x_tool("xdotool", "key", "Escape")
    wait_until(lambda: not menu_items(app.pid), 5, what="the menu to close")


def test_the_menu_offers_only_what_works_here(servers, cloud, launch):
    app, page = open_menu_page(cloud, launch)
    page.run("getSelection().selectAllChildren(document.getElementById('text'));")
    cases = [
        ((45, 30), {"Copy"}),  # on selected text
        ((40, 90), {"Copy Link Location"}),
        ((60, 180), {"Copy Image", "Save Image As"}),
        ((60, 300), {"Cut", "Copy", "Paste", "Select All"}),
        ((600, 600), {"Back", "Reload"}),  # on the page itself
    ]
    for (x, y), expected in cases:
        items = right_click(app, x, y)
        assert expected <= set(items), f"at {(x, y)}: {items}"
        assert not _NEVER & set(items), f"at {(x, y)}: {items}"
        dismiss(app)


def test_save_image_lands_in_the_downloads_folder(servers, cloud, launch, desktop, notifications):
    app, page = open_menu_page(cloud, launch, prepare=desktop.prepare)
    right_click(app, 60, 180)
    choose(app.pid, "Save Image As")
    assert desktop.wait_downloads({"picture.png"}) == {"picture.png": PICTURE}
    shown = notifications.wait_shown(1)
    assert [(s.summary, s.body) for s in shown] == [("Download complete", "picture.png")]
    assert page.run("return location.pathname;") == "/menu"


def test_a_misspelt_word_gets_suggestions(servers, cloud, launch):
    app, page = open_menu_page(cloud, launch)
    app.click(100, 300)
    x_tool("xdotool", "type", "--delay", "20", "helo wrold ")
    wait_until(lambda: page.run("return document.getElementById('field').value;") == "helo wrold ", 10,
               what="the typed text")
    items = right_click(app, 30, 292)  # on "helo"
    assert "hello" in items or "hell" in items, items
    suggestion = "hello" if "hello" in items else "hell"
    choose(app.pid, suggestion)
    wait_until(lambda: page.run("return document.getElementById('field').value;") != "helo wrold ", 5,
               what="the suggestion to replace the word")
    assert page.run("return document.getElementById('field').value;") == f"{suggestion} wrold "
