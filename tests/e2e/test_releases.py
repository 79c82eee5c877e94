"""Releases made by scripts/release, as a user installs them and as the running program finds them.

The module makes two releases with the tool once, 0.1.1 and 0.2.0, both signed with a key the
test makes: the 0.1.1 program trusts that key, and the stand-in update host serves 0.2.0 exactly
as the tool wrote it (latest.json as the manifest, the rest under the --base-url).
"""

from __future__ import annotations

import base64
import json
import os
import re
import shutil
import signal
import subprocess
from dataclasses import dataclass
from datetime import datetime
from pathlib import Path

import pytest

from world.app import visible_windows, wait_until, x_tool
from world.https import Response
from world.prompt import end_after_quiet, wait_dialog
from world.update import MANIFEST_ROUTE, PROMPT_TITLE, RELEASES_ROUTE

pytestmark = pytest.mark.timeout(900)  # the first test makes the two releases

REPO = Path(__file__).resolve().parents[2]
ENTRY = "com.larkspan.quorvel.cloud"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


@dataclass(frozen=True)
class Releases:
    key: Path
    public_key: Path
    old: Path  # 0.1.1
    new: Path  # 0.2.0
    base_url: str


def release_tool(*args: str, stdin: str = "", check: bool = True) -> subprocess.CompletedProcess:
    done = subprocess.run([str(REPO / "scripts" / "release"), *args], input=stdin, text=True, capture_output=True,
                          timeout=600)
    if check:
        assert done.returncode == 0, done.stderr
    return done


@pytest.fixture(scope="module")
def releases(world, tmp_path_factory) -> Releases:
    folder = tmp_path_factory.mktemp("releases")
    key, public_key = folder / "maker.key", folder / "maker.pub"
    subprocess.run(["minisign", "-G", "-W", "-s", str(key), "-p", str(public_key)], check=True, capture_output=True)
    base_url = world.update_origin + RELEASES_ROUTE
    build = str(world.build_dir.resolve())
    made = {}
    for version in ("0.1.1", "0.2.0"):
        made[version] = folder / version
        release_tool(version, "--key", str(key), "--base-url", base_url + "/", "--out", str(made[version]),
                     "--build-dir", build, "--linux-only", "--notes", f"Release {version}")
    return Releases(key, public_key, made["0.1.1"], made["0.2.0"], base_url)


def update_lines(text: str) -> list[str]:
    return [line for line in text.splitlines() if line.startswith("update")]


def unpack(archive: Path, into: Path) -> Path:
    subprocess.run(["tar", "-xzf", str(archive), "-C", str(into)], check=True)
    (folder,) = into.iterdir()
    return folder


def user_install(release: Path, home: Path, *args: str) -> subprocess.CompletedProcess:
    """Runs install.sh from the release's archive as a user whose home is `home`."""
    unpacked = home.parent / f"unpacked-{home.name}"
    if not unpacked.exists():
        unpacked.mkdir()
        unpack(release / f"quorvel-cloud-{release.name}-linux-x86_64.tar.gz", unpacked)
    (script,) = unpacked.glob("*/install.sh")
    env = {"PATH": os.environ["PATH"], "HOME": str(home), "XDG_DATA_HOME": str(home / ".local" / "share")}
    return subprocess.run([str(script), *args], env=env, capture_output=True, text=True, timeout=60, check=True)


# ---- what the tool writes ---------------------------------------------------------------


def test_the_tool_writes_signed_artefacts_and_their_manifest(releases):
    out = releases.new
    program = "quorvel-cloud-0.2.0-linux-x86_64"
    files = {program, f"{program}.tar.gz", "quorvel-cloud_0.2.0_amd64.deb"}
    assert {p.name for p in out.iterdir()} == files | {f"{name}.minisig" for name in files} | {"latest.json"}

    manifest = json.loads((out / "latest.json").read_text())
    assert set(manifest) == {"version", "notes", "pub_date", "platforms"}
    assert manifest["version"] == "0.2.0" and manifest["notes"] == "Release 0.2.0"
    assert datetime.fromisoformat(manifest["pub_date"].replace("Z", "+00:00")).tzinfo is not None
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", manifest["pub_date"])
    assert manifest["platforms"] == {
        "linux-x86_64": {"url": f"{releases.base_url}/{program}",
                         "signature": base64.b64encode((out / f"{program}.minisig").read_bytes()).decode()},
        "linux-x86_64-deb": {"url": f"{releases.base_url}/quorvel-cloud_0.2.0_amd64.deb",
                             "signature": base64.b64encode(
                                 (out / "quorvel-cloud_0.2.0_amd64.deb.minisig").read_bytes()).decode()},
    }
    for name in files:
        signature = (out / f"{name}.minisig").read_text().splitlines()
        assert base64.b64decode(signature[1])[:2] == b"ED", f"{name}: not a prehashed signature"
        assert "\tversion:0.2.0" in signature[2], signature[2]
        subprocess.run(["minisign", "-V", "-q", "-p", str(releases.public_key), "-m", str(out / name)], check=True)


@pytest.mark.parametrize("case", ["not-a-version", "wrong-password", "key-in-the-repository", "windows-without-web-view"])
def test_the_tool_refuses_before_building(case, releases, tmp_path):
    key, stdin, version, extra = str(releases.key), "", "0.3.0", ["--linux-only"]
    if case == "not-a-version":
        version = "0.3"
    elif case == "wrong-password":
        key = str(tmp_path / "encrypted.key")
        subprocess.run(["minisign", "-G", "-s", key, "-p", str(tmp_path / "encrypted.pub")],
                       input="right\nright\n", text=True, check=True, capture_output=True)
        stdin = "wrong\n"
    elif case == "key-in-the-repository":
        key = str(REPO / "keys" / "update.pub")
    elif case == "windows-without-web-view":
        # What a build without the web view's SDK made: a program that cannot show the cloud.
        program = tmp_path / "quorvel-cloud.exe"
        program.write_bytes(b"MZ" + bytes(4094) + "ProductVersion\0".encode("utf-16-le") + "0.3.0\0".encode("utf-16-le"))
        extra = ["--windows-only", "--windows-exe", str(program)]
    done = release_tool(version, "--key", key, "--base-url", "https://example.com/r", "--out", str(tmp_path / "out"),
                        *extra, stdin=stdin, check=False)
    assert done.returncode != 0
    expected = {
        "not-a-version": "'0.3' is not a semantic version",
        "wrong-password": "cannot read the secret key",
        "key-in-the-repository": "is part of the repository",
        "windows-without-web-view": "has no web view",
    }[case]
    assert expected in done.stderr, done.stderr
    assert not (tmp_path / "out").exists() or not any((tmp_path / "out").iterdir())


# ---- the update road with the tool's output -----------------------------------------------


def test_a_release_made_by_the_tool_is_found_verified_and_installed(servers, cloud, update_site, launch, releases,
                                                                     world, tmp_path):
    home = tmp_path / "home"
    user_install(releases.old, home)
    program = home / ".local" / "bin" / "quorvel-cloud"
    update_site.publish_folder(releases.new)

    app = launch(program)
    cloud.wait_report("loaded")
    first = servers.log.wait_for(1, host=world.update_host, route=MANIFEST_ROUTE, timeout=30)
    assert first[0].headers["User-Agent"] == "quorvel-updater/0.1.1"
    dialog = wait_dialog(app.pid, PROMPT_TITLE)
    assert dialog.texts == ["Quorvel Cloud 0.2.0 is ready (you have 0.1.1). Install it now? The app restarts."]
    dialog.press("Install")

    new_program = (releases.new / "quorvel-cloud-0.2.0-linux-x86_64").read_bytes()
    wait_until(lambda: program.read_bytes() == new_program, timeout=60, what="the program to be replaced")
    checks = servers.log.wait_for(2, host=world.update_host, route=MANIFEST_ROUTE, timeout=60)
    assert checks[1].headers["User-Agent"] == "quorvel-updater/0.2.0"
    cloud.wait_report("loaded", count=2)
    # The new program confirmed its start: the copy kept for going back is gone.
    wait_until(lambda: list(program.parent.iterdir()) == [program], timeout=15, what="the kept copy to go")
    app.wait_window()
    assert update_lines(end_after_quiet(app, PROMPT_TITLE)) == []


@pytest.mark.parametrize("tampering", ["artefact", "manifest-version"])
def test_a_tampered_release_from_the_tool_is_refused(tampering, servers, cloud, update_site, launch, releases, world,
                                                      tmp_path):
    served = tmp_path / "served"
    shutil.copytree(releases.new, served)
    if tampering == "artefact":
        artefact = served / "quorvel-cloud-0.2.0-linux-x86_64"
        data = bytearray(artefact.read_bytes())
        data[len(data) // 2] ^= 0x01
        artefact.write_bytes(bytes(data))
        expected = "update failed: The signature verification failed"
    else:
        manifest = json.loads((served / "latest.json").read_text())
        manifest["version"] = "0.3.0"
        (served / "latest.json").write_text(json.dumps(manifest))
        expected = ("update failed: The update was signed for version 0.2.0 but the update endpoint announced version "
                    "0.3.0. The endpoint response may have been tampered with to force installing a different release.")
    update_site.publish_folder(served)
    folder = tmp_path / "installed"
    folder.mkdir()
    program = folder / "quorvel-cloud"
    shutil.copy2(releases.old / "quorvel-cloud-0.1.1-linux-x86_64", program)
    before = program.read_bytes()

    app = launch(program)
    cloud.wait_report("loaded")
    wait_dialog(app.pid, PROMPT_TITLE).press("Install")
    wait_until(lambda: update_lines(app.stderr()), timeout=60, what="the installation's report")
    assert update_lines(end_after_quiet(app, PROMPT_TITLE)) == [expected]
    assert program.read_bytes() == before
    assert list(folder.iterdir()) == [program]


# ---- installing -----------------------------------------------------------------------------


def test_the_per_user_install_is_what_the_desktop_finds_and_starts(releases, tmp_path, cloud, servers):
    home = tmp_path / "home"
    data = home / ".local" / "share"
    said = user_install(releases.old, home).stdout
    assert str(home / ".local" / "bin" / "quorvel-cloud") in said

    entry = data / "applications" / f"{ENTRY}.desktop"
    subprocess.run(["desktop-file-validate", str(entry)], check=True, capture_output=True)
    fields = dict(line.split("=", 1) for line in entry.read_text().splitlines() if "=" in line)
    assert fields["Exec"] == f'"{home}/.local/bin/quorvel-cloud"'
    assert (fields["Name"], fields["Icon"], fields["StartupWMClass"]) == ("Quorvel Cloud", ENTRY, ENTRY)
    for size in ICON_SIZES:
        icon = data / "icons" / "hicolor" / f"{size}x{size}" / "apps" / f"{ENTRY}.png"
        assert icon.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", icon
        assert f"{size} x {size}" in subprocess.run(["identify", "-format", "%w x %h", str(icon)],
                                                    capture_output=True, text=True, check=True).stdout
    assert (data / "icons" / "hicolor" / "scalable" / "apps" / f"{ENTRY}.svg").exists()

    # Started as the desktop starts it, from the entry; its window belongs to the entry.
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(data), XDG_CONFIG_HOME=str(home / ".config"),
               XDG_CACHE_HOME=str(home / ".cache"))
    launcher = subprocess.Popen(["gtk-launch", ENTRY], env=env, start_new_session=True,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = str(wait_until(visible_windows, timeout=30, what="the window")[0])
        cloud.wait_report("loaded")
        # The desktop matches the window to its entry by StartupWMClass against the class's instance part.
        assert x_tool("xprop", "-id", window, "WM_CLASS").startswith(f'WM_CLASS(STRING) = "{ENTRY}", ')
        pid = int(x_tool("xdotool", "getwindowpid", window).strip())
        assert Path(f"/proc/{pid}/exe").resolve() == home / ".local" / "bin" / "quorvel-cloud"
    finally:
        launcher.wait(30)  # it ends once the program is started
        _end_programs_named(home / ".local" / "bin" / "quorvel-cloud")

    said = user_install(releases.old, home, "--uninstall").stdout
    assert "removed" in said
    # What it installed is gone; what the program kept for the user stays.
    installed_places = (home / ".local" / "bin", data / "applications", data / "icons")
    left = [p for place in installed_places for p in place.rglob("*") if p.is_file() and p.name != "mimeinfo.cache"]
    assert left == [], left
    assert (data / ENTRY).is_dir()


def _end_programs_named(program: Path) -> None:
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if (entry / "exe").resolve() == program:
                    os.kill(int(entry.name), signal.SIGKILL)
            except OSError:
                pass


@pytest.fixture
def throwaway_root(tmp_path) -> Path:
    """An empty root for dpkg whose package database knows what this machine has installed, so
    that the package's dependencies count as present; no trigger of this machine fires there."""
    root = tmp_path / "root"
    admin = root / "var" / "lib" / "dpkg"
    for folder in ("info", "updates", "triggers"):
        (admin / folder).mkdir(parents=True)
    shutil.copy("/var/lib/dpkg/status", admin / "status")
    (admin / "available").touch()
    return root


def dpkg(root: Path, *args: str) -> subprocess.CompletedProcess:
    return subprocess.run(["dpkg", f"--root={root}", "--log=/dev/null", *args], capture_output=True, text=True,
                          timeout=120)


def test_the_debian_package_installs_removes_and_leaves_updates_to_its_package(throwaway_root, releases, servers,
                                                                                cloud, update_site, launch, desktop,
                                                                                world):
    root = throwaway_root
    package = releases.old / "quorvel-cloud_0.1.1_amd64.deb"
    fields = subprocess.run(["dpkg-deb", "--field", str(package)], capture_output=True, text=True, check=True).stdout
    depends = re.search(r"^Depends: (.*)$", fields, re.M).group(1)
    for library_package in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4"):
        assert re.search(rf"(^|, ){re.escape(library_package)}( |,|$)", depends), depends

    installed = dpkg(root, "-i", str(package))
    assert installed.returncode == 0, installed.stdout + installed.stderr
    assert "install ok installed" in dpkg(root, "-s", "quorvel-cloud").stdout
    program = root / "usr" / "bin" / "quorvel-cloud"
    entry = root / "usr" / "share" / "applications" / f"{ENTRY}.desktop"
    subprocess.run(["desktop-file-validate", str(entry)], check=True, capture_output=True)
    assert "Exec=quorvel-cloud\n" in entry.read_text()
    assert (root / "usr" / "share" / "icons" / "hicolor" / "256x256" / "apps" / f"{ENTRY}.png").exists()

    # The package's copy is updated by the next package: it offers that package, never "Install".
    update_site.publish_folder(releases.new)
    before = program.read_bytes()
    app = launch(program, prepare=desktop.prepare)
    cloud.wait_report("loaded")
    dialog = wait_dialog(app.pid, PROMPT_TITLE)
    assert dialog.texts == ["Quorvel Cloud 0.2.0 is ready (you have 0.1.1). This copy was installed with a package: "
                            "download the new package and open it to update."]
    assert dialog.buttons == ["Download", "Later"]
    dialog.press("Download")
    deb_address = f"{releases.base_url}/quorvel-cloud_0.2.0_amd64.deb"
    desktop.handler.wait_opened(deb_address)
    assert desktop.handler.settle() == [deb_address]
    assert update_lines(end_after_quiet(app, PROMPT_TITLE)) == []
    assert program.read_bytes() == before
    assert [p.name for p in program.parent.iterdir()] == ["quorvel-cloud"]
    assert servers.requests(world.update_host, f"{RELEASES_ROUTE}/quorvel-cloud-0.2.0-linux-x86_64") == []

    removed = dpkg(root, "-r", "quorvel-cloud")
    assert removed.returncode == 0, removed.stdout + removed.stderr
    assert "install ok installed" not in dpkg(root, "-s", "quorvel-cloud").stdout
    assert [p for p in (root / "usr").rglob("*") if not p.is_dir()] == []
