"""The update road: the check at start, the prompt, and what each answer and each release leads to.

The programs are the update tests' builds, which trust the key the build made for them:
quorvel-cloud-update-test (0.1.1) runs from a folder of its own, so it may replace itself
with quorvel-cloud-update-next (0.2.0), which the stand-in update server offers.
"""

import hashlib
import os
import signal
import subprocess
import shutil
from pathlib import Path

import pytest

from world.app import alive, descendants, quiet, visible_windows, wait_until, x_tool
from world.prompt import QUIET_SECONDS, dialogs, end_after_quiet, wait_dialog
from world.update import MANIFEST_ROUTE, PROMPT_TITLE, RELEASE_ROUTE, sign
from world.https import Response

CURRENT = "quorvel-cloud-update-test"
NEXT = "quorvel-cloud-update-next"


def update_lines(app_or_text) -> list[str]:
    text = app_or_text if isinstance(app_or_text, str) else app_or_text.stderr()
    return [line for line in text.splitlines() if line.startswith("update")]


@pytest.fixture
def installed(world, tmp_path) -> Path:
    """The running release, in a folder of its own that it may write to."""
    folder = tmp_path / "installed"
    folder.mkdir()
    program = folder / "quorvel-cloud"
    shutil.copy2(world.program(CURRENT), program)
    return program


@pytest.fixture
def publish(world, update_site, tmp_path):
    """publish(version, release_bytes=None, signed_version=...) offers a release; returns its bytes."""

    def offer(version: str, release: bytes | None = None, signed_bytes: bytes | None = None) -> bytes:
        release = world.program(NEXT).read_bytes() if release is None else release
        signed = tmp_path / "signed-release"
        signed.write_bytes(release if signed_bytes is None else signed_bytes)
        signature = sign(world.build_dir, signed, f"timestamp:1764579600\tfile:quorvel-cloud\tversion:{version.lstrip('v')}")
        update_site.publish(world.update_origin, version, release, signature)
        return release

    return offer


def wait_checked(servers, world, count: int = 1):
    return servers.log.wait_for(count, host=world.update_host, route=MANIFEST_ROUTE, timeout=30)


@pytest.mark.parametrize("answer", ["no-content", "same-version"])
def test_no_newer_release_says_nothing(answer, servers, cloud, publish, launch, installed, world):
    if answer == "same-version":
        publish("0.1.1")
    app = launch(installed)
    cloud.wait_report("loaded")
    wait_checked(servers, world)
    assert update_lines(end_after_quiet(app, PROMPT_TITLE)) == []
    assert servers.requests(world.update_host, RELEASE_ROUTE) == []


@pytest.mark.parametrize("trouble", ["not-found", "no-network", "untrusted-certificate"])
def test_a_failed_check_writes_one_line_and_nothing_else_changes(trouble, servers, cloud, update_site, launch,
                                                                  installed, world):
    if trouble == "not-found":
        update_site.manifest = Response(404)
    elif trouble == "no-network":
        servers.stop()
    else:
        servers.untrusted_hosts.add(world.update_host)
    app = launch(installed)
    if trouble != "no-network":
        cloud.wait_report("loaded")  # the window goes on as usual
    wait_until(lambda: update_lines(app), timeout=30, what="the check's report")
    lines = update_lines(end_after_quiet(app, PROMPT_TITLE))
    if trouble == "not-found":
        assert lines == ["update check failed: Could not fetch a valid release JSON from the remote"]
    else:
        # No answer, or an answer from a server that proved nothing: the request was not sent.
        assert lines == [f"update check failed: error sending request for url ({world.update_origin}{MANIFEST_ROUTE})"]
    if trouble == "untrusted-certificate":
        # The program reached the server and turned down its certificate: not a failed name
        # lookup or a client that could not be set up.
        assert world.update_host in servers.untrusted_handshakes
        assert servers.requests(world.update_host) == [], "a request went to a server that was not trusted"


def test_a_failed_check_without_standard_error_harms_nothing(servers, cloud, update_site, launch, installed, world,
                                                             tmp_path):
    """Started from a desktop, the program may have no standard error at all: writing the line must not matter."""
    update_site.manifest = Response(404)
    wrapper = tmp_path / "without-stderr"
    wrapper.write_text(f"#!/bin/sh\nexec 2>&-\nexec {installed}\n")
    wrapper.chmod(0o755)
    app = launch(wrapper)
    cloud.wait_report("loaded")
    wait_checked(servers, world)
    assert end_after_quiet(app, PROMPT_TITLE) == ""


def _dialog_window(pid: int) -> int:
    out = x_tool("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", f"^{PROMPT_TITLE}$")
    return int(out.split()[0])


@pytest.mark.parametrize("answer", ["Later", "Escape", "close-box", "close-the-program"])
def test_the_prompt_names_both_versions_and_declining_changes_nothing(answer, servers, cloud, publish, launch,
                                                                      installed, world):
    publish("v0.2.0")  # shown without its leading letter
    before = installed.read_bytes()
    app = launch(installed)
    dialog = wait_dialog(app.pid, PROMPT_TITLE)
    assert dialog.texts == ["Quorvel Cloud 0.2.0 is ready (you have 0.1.1). Install it now? The app restarts."]
    assert dialog.buttons == ["Install", "Later"]

    # The prompt has no hold on the main window: the page goes on under it.
    cloud.wait_report("loaded")
    if answer == "Later":
        dialog.press("Later")
    elif answer == "Escape":
        window = _dialog_window(app.pid)
        x_tool("xdotool", "windowactivate", "--sync", str(window))
        x_tool("xdotool", "windowfocus", "--sync", str(window))
        x_tool("xdotool", "key", "--clearmodifiers", "Escape")
    elif answer == "close-box":
        x_tool("wmctrl", "-c", PROMPT_TITLE)
    else:
        app.close()
        assert app.wait_exit(15) == 0
        return

    wait_until(lambda: not dialogs(app.pid, PROMPT_TITLE), timeout=10, what="the prompt to close")
    assert update_lines(end_after_quiet(app, PROMPT_TITLE)) == []
    assert servers.requests(world.update_host, RELEASE_ROUTE) == []
    assert installed.read_bytes() == before


def test_a_tampered_release_is_refused_and_the_program_keeps_running(servers, cloud, publish, launch, installed,
                                                                     world):
    genuine = world.program(NEXT).read_bytes()
    tampered = bytearray(genuine)
    tampered[len(tampered) // 2] ^= 0x01
    publish("0.2.0", release=bytes(tampered), signed_bytes=genuine)
    before = installed.read_bytes()
    temp_before = set(Path("/tmp").iterdir())
    app = launch(installed)
    cloud.wait_report("loaded")
    old_helpers = descendants(app.pid)
    assert old_helpers, "the web engine's processes should be there"
    wait_dialog(app.pid, PROMPT_TITLE).press("Install")

    wait_until(lambda: update_lines(app), timeout=60, what="the installation's report")
    assert update_lines(end_after_quiet(app, PROMPT_TITLE)) == ["update failed: The signature verification failed"]
    assert installed.read_bytes() == before
    assert list(installed.parent.iterdir()) == [installed], "something was left beside the program"
    assert set(Path("/tmp").iterdir()) == temp_before, "something was left in the temporary folder"


def test_a_genuine_release_replaces_the_program_which_starts_again(servers, cloud, publish, launch, installed, world):
    release = publish("0.2.0")
    app = launch(installed)
    cloud.wait_report("loaded")
    old_helpers = descendants(app.pid)
    assert old_helpers, "the web engine's processes should be there"
    wait_dialog(app.pid, PROMPT_TITLE).press("Install")

    # The same process starts the new program. It checks again once its window exists, finds
    # the 0.2.0 it now is, and asks nothing.
    wait_until(lambda: hashlib.sha256(installed.read_bytes()).digest() == hashlib.sha256(release).digest(),
               timeout=60, what="the program to be replaced")
    wait_checked(servers, world, count=2)
    app.wait_window()
    cloud.wait_report("loaded", count=2)  # the new program shows the cloud again
    assert Path(f"/proc/{app.pid}/exe").read_bytes() == release
    wait_until(lambda: not any(alive(pid) for pid in old_helpers), timeout=15, what="the old helpers to end")
    assert list(installed.parent.iterdir()) == [installed]
    assert update_lines(end_after_quiet(app, PROMPT_TITLE)) == []
    assert installed.stat().st_mode & 0o111, "the new program must stay executable"


def test_a_release_that_cannot_start_is_rolled_back(servers, cloud, publish, launch, installed, world):
    """The new program ends with an error at once, twice: the previous one is put back and started."""
    before = installed.read_bytes()
    publish("0.2.0", release=world.program("quorvel-cloud-update-broken").read_bytes())
    app = launch(installed)
    cloud.wait_report("loaded")
    wait_dialog(app.pid, PROMPT_TITLE).press("Install")
    try:
        # The installing process became the new program, which failed; so did the second try.
        assert app.wait_exit(60) == 101
        wait_until(lambda: installed.read_bytes() == before, timeout=60, what="the previous program to be back")
        cloud.wait_report("loaded", count=2)  # the previous program runs again, with its window
        wait_until(visible_windows, timeout=30, what="the window of the previous program")
        wait_until(lambda: update_lines(app), timeout=15, what="the report")
        quiet(QUIET_SECONDS)
        # Nothing is remembered: the restored program offers the release again, which also ends the watch.
        wait_checked(servers, world, count=2)
        assert update_lines(app) == ["update failed: Quorvel Cloud 0.2.0 could not start, so 0.1.1 is back"]
        assert app.stderr().count("error while running Quorvel Cloud: this build cannot start") == 2
        assert list(installed.parent.iterdir()) == [installed]
    finally:
        # The restored program is no child of the first one: end the whole session it runs in.
        try:
            os.killpg(app.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def test_a_copy_in_a_read_only_folder_offers_the_download_and_changes_nothing(servers, cloud, publish, launch,
                                                                               installed, world, desktop):
    """Root may write anywhere but on a read-only file system: the copy there cannot replace itself."""
    publish("0.2.0")
    before = installed.read_bytes()
    folder = str(installed.parent)
    subprocess.run(["mount", "--bind", folder, folder], check=True, timeout=20)
    try:
        subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True, timeout=20)
        app = launch(installed, prepare=desktop.prepare)
        cloud.wait_report("loaded")
        dialog = wait_dialog(app.pid, PROMPT_TITLE)
        assert dialog.texts == ["Quorvel Cloud 0.2.0 is ready (you have 0.1.1). This copy was installed with a "
                                "package: download the new package and open it to update."]
        assert dialog.buttons == ["Download", "Later"]
        dialog.press("Download")
        address = world.update_origin + RELEASE_ROUTE
        desktop.handler.wait_opened(address)
        assert desktop.handler.settle() == [address]
        assert update_lines(end_after_quiet(app, PROMPT_TITLE)) == []
        assert installed.read_bytes() == before
        assert list(installed.parent.iterdir()) == [installed]
    finally:
        subprocess.run(["umount", "--lazy", folder], check=True, timeout=20)
