"""The window's own keys: reload, zoom (remembered), full screen, print and quit."""

import json
import os
import signal
from pathlib import Path

from Xlib import X, display as xdisplay

from world.app import App, wait_until, x_tool
from world.cloud import Health
from world.driver import driver_page
from world.prompt import dialogs, wait_dialog

CONFIG_FOLDER = "com.larkspan.quorvel.cloud"

_KEYS_PAGE = """
<p id="text">Keys</p>
<button id="full" style="width: 300px; height: 200px">full screen</button>
<script>
  window.pressed = [];
  window.addEventListener('keydown', function (event) { window.pressed.push(event.key); });
  document.getElementById('full').addEventListener('click', function () {
    document.getElementById('full').requestFullscreen();
  });
</script>
"""


def open_keys_page(cloud, launch, prepare=None):
    cloud.pages["/keys"] = driver_page(_KEYS_PAGE)
    cloud.page_scenario = "location.href = '/keys';"
    seen = len(cloud.driver.pages())  # those of an earlier run in the same test
    app = launch(prepare=prepare)
    return app, cloud.driver.wait_page("/keys", after=seen)


def net_wm_state(window: int) -> set[str]:
    d = xdisplay.Display()
    try:
        prop = d.create_resource_object("window", window).get_full_property(d.intern_atom("_NET_WM_STATE"),
                                                                            X.AnyPropertyType)
        return {d.get_atom_name(atom) for atom in (prop.value if prop else [])}
    finally:
        d.close()


def is_fullscreen(app: App) -> bool:
    return "_NET_WM_STATE_FULLSCREEN" in net_wm_state(app.window)


def settings_path(app: App) -> Path:
    return Path(app.env["XDG_CONFIG_HOME"]) / CONFIG_FOLDER / ".view-settings.json"


def test_reload_keys_reload_the_page_and_the_cache_is_bypassed_with_shift(servers, cloud, launch, world):
    app, page = open_keys_page(cloud, launch)
    pages = 1
    for keys, bypass in ((["F5"], False), (["ctrl+r"], False), (["ctrl+shift+r"], True), (["shift+F5"], True)):
        app.key(*keys)
        page = cloud.driver.wait_page("/keys", after=pages)
        pages += 1
        request = servers.requests(world.cloud_host, "/keys")[-1]
        cache_control = request.headers.get("Cache-Control", "")
        assert ("no-cache" in cache_control) == bypass, f"{keys}: Cache-Control {cache_control!r}"
    assert len(servers.requests(world.cloud_host, "/keys")) == 5

    # The program's keys are its own; the others still reach the page.
    app.key("a", "F5")
    page = cloud.driver.wait_page("/keys", after=pages)
    app.key("b", "ctrl+p")
    wait_dialog(app.pid, "Print").press("Cancel")
    assert [key for key in page.run("return window.pressed;") if key not in ("Control", "Shift")] == ["b"]


def test_reload_on_the_start_page_starts_a_new_attempt(servers, cloud, launch, world):
    cloud.health = [Health(delay=60.0), Health()]  # the first probe hangs: the start page stays
    app = launch()
    servers.log.wait_for(1, world.cloud_host, "/healthz")
    app.key("F5")
    cloud.wait_report("loaded")
    assert len(servers.requests(world.cloud_host, "/healthz")) == 2


def test_zoom_keys_and_wheel_change_the_zoom_which_the_next_run_keeps(servers, cloud, launch):
    app, page = open_keys_page(cloud, launch)
    width = page.run("return window.innerWidth;")

    def zoom_is(factor: float) -> bool:
        return abs(page.run("return window.innerWidth;") * factor - width) <= 2

    app.key("ctrl+plus")
    app.key("ctrl+equal")
    wait_until(lambda: zoom_is(1.25), 5, what="125 %")
    app.key("ctrl+minus")
    wait_until(lambda: zoom_is(1.1), 5, what="110 %")
    x_tool("xdotool", "mousemove", "--window", str(app.window), "--sync", "400", "400")
    x_tool("xdotool", "keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl")  # the wheel up: in
    wait_until(lambda: zoom_is(1.5), 5, what="150 % from the wheel")
    for _ in range(20):
        app.key("ctrl+plus")
    wait_until(lambda: zoom_is(3.0), 5, what="the largest zoom, 300 %")
    wait_until(lambda: json.loads(settings_path(app).read_text()) == {"zoom": 3.0}, 5, what="the settings file")
    app.close()
    app.wait_exit(15)

    kept = settings_path(app).read_bytes()
    again, page = open_keys_page(cloud, launch, prepare=lambda new: _copy_settings(kept, new))
    wait_until(lambda: zoom_is(3.0), 5, what="the zoom of the last run")
    again.key("ctrl+0")
    wait_until(lambda: zoom_is(1.0), 5, what="100 %")
    wait_until(lambda: json.loads(settings_path(again).read_text()) == {"zoom": 1.0}, 5, what="the settings file")


def _copy_settings(content: bytes, app: App) -> None:
    settings_path(app).parent.mkdir(parents=True)
    settings_path(app).write_bytes(content)


def test_unusable_zoom_settings_start_at_100_percent(servers, cloud, launch):
    for content in (b"{\"zoom\": 40}", b"\x00garbage", b"[]"):
        app, page = open_keys_page(cloud, launch, prepare=lambda new: _copy_settings(content, new))
        width = page.run("return window.innerWidth;")
        assert width == app.geometry()[2], content
        app.kill()


def test_full_screen_from_f11_and_from_the_page_and_ctrl_q_keeps_it(servers, cloud, launch):
    app, page = open_keys_page(cloud, launch)
    app.key("F11")
    wait_until(lambda: is_fullscreen(app), 5, what="full screen from F11")
    app.key("F11")
    wait_until(lambda: not is_fullscreen(app), 5, what="F11 to leave full screen")

    # The page's Fullscreen API, on a click (the user's gesture it needs); Escape leaves.
    app.click(150, 100)
    wait_until(lambda: is_fullscreen(app), 5, what="full screen from the page")
    wait_until(lambda: page.run("return document.fullscreenElement && document.fullscreenElement.id;") == "full", 5,
               what="the page to see its element full screen")
    app.key("Escape")
    wait_until(lambda: not is_fullscreen(app), 5, what="Escape to leave full screen")
    wait_until(lambda: page.run("return document.fullscreenElement;") is None, 5,
               what="the page to see that it left full screen")
    # document.exitFullscreen() leaves as well.
    app.click(160, 110)
    wait_until(lambda: is_fullscreen(app), 5, what="full screen from the page again")
    page.run("await document.exitFullscreen();")
    wait_until(lambda: not is_fullscreen(app), 5, what="document.exitFullscreen() to leave full screen")

    app.key("F11")
    wait_until(lambda: is_fullscreen(app), 5, what="full screen from F11")
    # The window manager's state change reached the program before the key that follows it.
    app.key("ctrl+q")
    assert app.wait_exit(15) == 0
    state = json.loads((Path(app.env["XDG_CONFIG_HOME"]) / CONFIG_FOLDER / ".window-state.json").read_text())
    assert state["main"]["fullscreen"] is True


def test_ctrl_p_and_window_print_open_the_print_dialog(servers, cloud, launch):
    app, page = open_keys_page(cloud, launch)
    app.key("ctrl+p")
    wait_dialog(app.pid, "Print").press("Cancel")
    wait_until(lambda: not dialogs(app.pid, "Print"), 10, what="the print dialog to close")

    printing = page.submit("window.print(); return 'printed';")
    wait_dialog(app.pid, "Print").press("Cancel")
    assert page.result(printing) == "printed"

    # A program asked to end while the dialog is open does not wait for it to be answered.
    page.submit("window.print();")
    wait_dialog(app.pid, "Print")
    os.kill(app.pid, signal.SIGTERM)
    assert app.wait_exit(15) == 0
