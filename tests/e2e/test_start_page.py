"""The start page: the health probe, the switch to the cloud, the offline state and its retries."""

import shutil
import time

import pytest

from world.app import quiet, wait_until
from world.cloud import Health
from world.screen import save_screenshot
from world.start_page import DARK, LIGHT, retry_button, wait_button_hidden, wait_offline


@pytest.mark.parametrize("status", [200, 404, 500])
def test_any_answer_to_the_probe_switches_to_the_cloud_for_good(status, servers, cloud, launch, world):
    cloud.health = Health(status)
    # Once loaded, the cloud page tries to go back; it stays and says so 1.5 s later.
    cloud.page_scenario = "history.back(); setTimeout(function () { report('still-here'); }, 1500);"
    launch()

    loaded = cloud.wait_report("loaded")[0]
    assert loaded["href"] == f"{world.cloud_origin}/"
    assert not loaded["framed"]
    assert loaded["historyLength"] == 1, "the start page must leave no history entry"
    cloud.wait_report("still-here")
    assert len(servers.requests(world.cloud_host, "/healthz")) == 1, "going back reloaded the start page"
    assert len(cloud.reports("loaded")) == 1


def _retry_by(how, app, button, network):
    if how == "return-key":
        app.key("Return")  # the button has the keyboard focus
    elif how == "click":
        app.click(*button.centre)
    else:  # the engine reports the network back: the page's "online" event
        network.go_online()


@pytest.mark.parametrize("how", ["return-key", "click", "online-event"])
def test_offline_state_and_each_way_to_retry(how, servers, cloud, launch, screen, network, world, artifact):
    servers.stop()  # nothing listens for the cloud host: connections are refused
    app = launch()
    button = wait_offline(screen, app, LIGHT)
    shot = save_screenshot(artifact(".offline.png"), app.window)
    shutil.copyfile(shot, world.artifacts / "offline.png")

    # The next probe is held for a while, so the connecting state can be seen.
    cloud.health = Health(delay=2.0)
    servers.start()
    _retry_by(how, app, button, network)

    servers.log.wait_for(1, world.cloud_host, "/healthz", timeout=20)
    wait_button_hidden(screen, app, LIGHT)
    loaded = cloud.wait_report("loaded")[0]
    assert loaded["href"] == f"{world.cloud_origin}/"


@pytest.mark.slow
def test_a_late_answer_is_ignored_and_a_retry_reaches_the_network(servers, cloud, launch, screen, world):
    # The first answer comes after the page's 12-second limit and would be cacheable for an hour.
    late = Health(delay=14.0, headers={"Cache-Control": "public, max-age=3600"})
    cloud.health = [late, Health(headers={"Cache-Control": "public, max-age=3600"})]
    app = launch()

    first = servers.log.wait_for(1, world.cloud_host, "/healthz")[0]
    wait_offline(screen, app, LIGHT, timeout=20)
    shown_after = time.monotonic() - first.time
    assert 11.0 <= shown_after <= 13.5, f"offline state shown {shown_after:.1f} s after the probe"

    wait_until(lambda: first.answered, 5, what="the late answer to be sent")
    quiet(1.5)  # room for a wrong reaction to the late answer
    assert cloud.reports() == [], "the late answer switched the window"
    assert servers.requests(world.cloud_host, "/") == []
    assert retry_button(screen.grab(app.window), LIGHT), "the offline state did not stay"

    app.key("Return")
    probes = servers.log.wait_for(2, world.cloud_host, "/healthz")
    assert len(probes) == 2, "the retry was answered from the cache"
    cloud.wait_report("loaded")
    assert len(servers.requests(world.cloud_host, "/")) == 1, "the late answer loaded the cloud as well"


@pytest.mark.parametrize("scheme", [LIGHT, DARK], ids=lambda s: s.name)
def test_retry_button_colours_follow_the_colour_scheme(scheme, servers, launch, screen):
    servers.stop()
    app = launch(env=scheme.env)
    box = wait_offline(screen, app, scheme)

    image = screen.grab(app.window)
    button = image.crop(box)
    assert button.count(scheme.button_text) >= 10, "no pixel of the button's text colour"
    assert image.pixel(5, 5) == scheme.background
    other = DARK if scheme is LIGHT else LIGHT
    assert retry_button(image, other) is None
