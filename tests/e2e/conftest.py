"""Fixtures of the end-to-end world. Run the suite with tests/e2e/run, never pytest alone."""

from __future__ import annotations

import re
from pathlib import Path
from typing import Callable

import pytest

from world import settings as world_settings
from world.app import App
from world.cloud import CloudSite
from world.desktop import Desktop
from world.https import HttpsServer, RecordingSite
from world.network import Network
from world.notifications import NotificationServer, Notifications
from world.screen import MapWatch, Screen, save_screenshot
from world.update import UpdateSite

_SETTINGS = world_settings.from_environment()


def pytest_collection_modifyitems(config, items):
    if _SETTINGS is None:
        skip = pytest.mark.skip(reason="needs the test world: run tests/e2e/run")
        for item in items:
            item.add_marker(skip)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    # Before teardown, so the program's window is still on the screen.
    if report.failed and _SETTINGS is not None and report.when in ("setup", "call"):
        try:
            save_screenshot(_artifact_path(item, ".png"))
        except Exception as error:  # a failed screenshot must not hide the failure itself
            report.sections.append(("screenshot", f"could not save: {error!r}"))


def _artifact_path(item, suffix: str) -> Path:
    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", item.nodeid.split("::", 1)[-1])
    return _SETTINGS.artifacts / f"{name}{suffix}"


@pytest.fixture(scope="session")
def world():
    return _SETTINGS


@pytest.fixture
def artifact(request):
    """artifact(suffix) -> a path in the artifact folder named after the running test."""
    return lambda suffix: _artifact_path(request.node, suffix)


@pytest.fixture
def cloud() -> CloudSite:
    return CloudSite()


@pytest.fixture
def update_site() -> UpdateSite:
    return UpdateSite()


@pytest.fixture
def servers(world, cloud, update_site, request):
    """The stand-in servers, listening. A test that needs a host to refuse connections calls stop()."""
    sites = {world.cloud_host: cloud, world.update_host: update_site}
    for host in world.other_hosts:
        sites[host] = RecordingSite()
    server = HttpsServer(world.tls_dir, sites)
    server.start()
    yield server
    server.stop()
    with open(world.artifacts / "server.log", "a") as log:
        log.write(f"== {request.node.nodeid}\n{server.log.dump()}\n")
        for error in server.errors:
            log.write(f"ERROR {error}\n")
    assert not server.errors, f"stand-in server errors: {server.errors}"


@pytest.fixture
def network():
    """The namespace's network: offline (loopback only) until a test calls go_online()."""
    net = Network()
    yield net
    net.go_offline()


@pytest.fixture(scope="session")
def screen():
    s = Screen()
    yield s
    s.close()


@pytest.fixture
def launch(world, tmp_path, artifact):
    """launch(program=..., env=..., prepare=..., wait=True) -> App, started and (by default) with its window mapped.

    program: a program of the build folder by name, or a path.

    Every app gets fresh XDG directories, which prepare(app) may fill before the start;
    all are killed at teardown and what they wrote to stderr is kept.
    """
    apps: list[App] = []

    def start(program: str | Path = "quorvel-cloud", env: dict[str, str] | None = None,
              prepare: Callable[[App], None] | None = None, wait: bool = True) -> App:
        n = len(apps)
        path = program if isinstance(program, Path) else world.program(program)
        app = App(path, tmp_path / f"app{n}", artifact(f".{path.name}.{n}.stderr.txt"), extra_env=env)
        apps.append(app)
        if prepare:
            prepare(app)
        app.start()
        if wait:
            app.wait_window()
        return app

    yield start
    for app in apps:
        app.kill()
        if app.stderr_path.exists() and app.stderr_path.stat().st_size == 0:
            app.stderr_path.unlink()  # keep only what the program said


@pytest.fixture
def desktop(tmp_path) -> Desktop:
    """The desktop around the program: a recording default handler and a Downloads folder.

    Pass desktop.prepare to launch(prepare=...) to give an app both.
    """
    return Desktop(tmp_path / "desktop")


@pytest.fixture(scope="session")
def notification_server(world):
    server = NotificationServer(world.artifacts / "notification-server.log")
    yield server
    server.stop()


@pytest.fixture
def notifications(notification_server) -> Notifications:
    """The notifications shown during this test."""
    return notification_server.since_now()


@pytest.fixture
def map_watch():
    """Every top-level window mapped from the start of the test; mapped() drains what it saw so far."""
    watch = MapWatch()
    yield watch
    watch.close()
