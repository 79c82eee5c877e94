"""The main window: first size, minimum size, background before the first paint, closing, failed start."""

import os
import signal
import time

import pytest
from Xlib.error import XError

from world.app import alive, descendants, quiet, visible_windows, wait_until
from world.screen import Box, MapWatch, rgb, save_screenshot
from world.start_page import DARK, LIGHT, retry_button, wait_offline

STARTUP_FAILURE = "failed to construct the application configuration: "


def test_first_start_size_and_minimum_size(servers, launch):
    app = launch()
    assert app.geometry()[2:] == (1280, 860)

    app.resize(500, 400)
    try:
        wait_until(lambda: app.geometry()[2:] == (900, 640), 5)
    except AssertionError:
        pytest.fail(f"asked for 500x400, the inner area is {app.geometry()[2:]}, not 900x640")


NATIVE_BACKGROUND = rgb("#0f1714")


@pytest.mark.parametrize("scheme", [DARK, LIGHT], ids=lambda s: s.name)
def test_window_shows_its_dark_background_until_the_page_paints(scheme, servers, launch, screen):
    """Watches the window's corners from the moment it maps until the start page has painted."""
    servers.stop()  # the page ends up in the offline state: its button tells that the page has painted
    app = launch(env=scheme.env, wait=False)
    window = wait_until(lambda: screen.mapped_client(app.pid), 30, interval=0.001, what="the window to map")
    app.window = window

    width, height = 1280, 860
    corners = [(2, 2), (width - 3, 2), (2, height - 3), (width - 3, height - 3)]
    middle = Box(width // 2 - 200, height // 2 - 100, width // 2 + 200, height // 2 + 150)
    looks: list[list] = []
    painted = False
    deadline = time.monotonic() + 20
    while not painted and time.monotonic() < deadline:
        try:
            looks.append(screen.sample(window, corners))
            if len(looks) % 20 == 0:
                painted = retry_button(screen.grab(window, middle), scheme) is not None
        except XError:
            continue  # the window was being reparented or resized: look again
    assert painted, "the start page never painted its offline state"
    # The page paints in pieces: its corners may follow the button by a frame or two.
    for _ in range(200):
        looks.append(screen.sample(window, corners))
        if looks[-1] == [scheme.background] * 4:
            break
        time.sleep(0.01)

    seen = {colour for look in looks for colour in look}
    assert seen <= {NATIVE_BACKGROUND, scheme.background}, f"corner colours seen: {seen}"
    assert looks[-1] == [scheme.background] * 4
    if scheme is LIGHT:  # the page's own colour differs: the native background must have shown first
        assert NATIVE_BACKGROUND in seen, f"{len(looks)} looks, none showed #0F1714"


def test_web_content_runs_in_the_sandbox(servers, cloud, launch):
    app = launch()
    cloud.wait_report("loaded")
    web = [pid for pid in descendants(app.pid) if _name(pid).startswith("WebKitWebProces")]
    assert web, "no web process"
    ours = os.readlink("/proc/self/ns/net")
    for pid in web:
        parent = int(open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1])
        assert _name(parent) == "bwrap", f"web process {pid} runs under {_name(parent)}"
        assert os.readlink(f"/proc/{pid}/ns/net") != ours, "the web process shares the network namespace"


def _name(pid: int) -> str:
    try:
        return open(f"/proc/{pid}/comm").read().strip()
    except OSError:
        return ""


def test_closing_the_window_ends_the_program_and_its_helpers(servers, cloud, launch):
    app = launch()
    cloud.wait_report("loaded")  # the web and network processes are running
    helpers = descendants(app.pid)
    names = {_name(pid) for pid in helpers}
    assert any(name.startswith("WebKitWebProces") for name in names), names

    app.close()
    assert app.wait_exit(10) == 0
    wait_until(lambda: not any(alive(pid) for pid in helpers), 5, what="the program's helper processes to end")


def test_a_failed_start_exits_101_without_a_window(launch):
    watch = MapWatch()
    try:
        app = launch("quorvel-cloud-broken-config", wait=False)
        assert app.wait_exit(15) == 101
        mapped = watch.mapped()
    finally:
        watch.close()
    lines = app.stderr().splitlines()
    assert lines and lines[0].startswith(STARTUP_FAILURE), lines
    assert mapped == [] and visible_windows() == []


def _kill_web_content(app) -> None:
    """Kills the web processes as an out-of-memory kill or a crash would end them."""
    web = wait_until(lambda: {pid for pid in descendants(app.pid) if _name(pid).startswith("WebKitWebProces")},
                     10, what="a web process")
    for pid in web:
        os.kill(pid, signal.SIGKILL)
    wait_until(lambda: not any(alive(pid) for pid in web), 5, what="the web processes to end")


def test_the_app_comes_back_after_its_web_process_was_killed(servers, cloud, launch, world):
    app = launch()
    cloud.wait_report("loaded")
    _kill_web_content(app)
    cloud.wait_report("loaded", count=2, timeout=30)  # through the start page, which checked the cloud
    assert len(servers.requests(world.cloud_host, "/healthz")) == 2


def test_a_web_process_that_keeps_dying_ends_in_a_message_with_a_working_try_again(servers, cloud, launch, screen,
                                                                                   artifact):
    app = launch()
    cloud.wait_report("loaded")
    for loads in (2, 3):
        _kill_web_content(app)
        cloud.wait_report("loaded", count=loads, timeout=30)
    _kill_web_content(app)  # the third end within a minute: no more reloads on their own

    button = wait_offline(screen, app, LIGHT)
    save_screenshot(artifact(".stopped.png"), app.window)
    quiet(2)  # room for a wrong reload
    assert len(cloud.reports("loaded")) == 3
    assert retry_button(screen.grab(app.window), LIGHT), "the message did not stay"

    app.click(*button.centre)
    cloud.wait_report("loaded", count=4, timeout=30)
    assert len(cloud.reports("loaded")) == 4, "a reload came late, besides the one asked for"


def test_the_frame_asks_for_the_dark_variant_of_the_theme(servers, launch):
    from Xlib import X, display as xdisplay

    def variant(window: int) -> str | None:
        d = xdisplay.Display()
        try:
            found = d.create_resource_object("window", window).get_full_property(d.intern_atom("_GTK_THEME_VARIANT"),
                                                                                 X.AnyPropertyType)
            return None if found is None else bytes(found.value).decode()
        finally:
            d.close()

    app = launch()
    wait_until(lambda: variant(app.window) == "dark", 5, what=f"the dark variant, not {variant(app.window)!r}")
