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
import stat
import subprocess
import sys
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


@pytest.fixture(scope="module")
def maker_key(tmp_path_factory) -> Path:
    """A key without a password, private to its maker, outside the repository."""
    folder = tmp_path_factory.mktemp("maker")
    key = folder / "maker.key"
    subprocess.run(["minisign", "-G", "-W", "-s", str(key), "-p", str(folder / "maker.pub")], check=True,
                   capture_output=True)
    key.chmod(0o600)
    return key


# The key rules come before any building: a release that stops at the first check past them (a
# Windows program that carries no key) shows that the key was accepted.
PAST_THE_KEY = "cannot find the one update key built into"


def windows_program(tmp_path: Path, *, web_view: bool = True) -> Path:
    """A stand-in Windows program: with the web view's entry point named in it, or without (what a build
    without the web view's SDK made)."""
    program = tmp_path / ("quorvel-cloud.exe" if web_view else "no-web-view.exe")
    marker = b"CreateCoreWebView2EnvironmentWithOptions\0" if web_view else b""
    program.write_bytes(b"MZ" + bytes(4094) + marker + "ProductVersion\0".encode("utf-16-le") +
                        "0.3.0\0".encode("utf-16-le"))
    return program


def release_to_nowhere(key: Path | str, tmp_path: Path, *, tool: Path = REPO / "scripts" / "release",
                       stdin: str = "", version: str = "0.3.0", web_view: bool = True) -> subprocess.CompletedProcess:
    program = windows_program(tmp_path, web_view=web_view)
    done = subprocess.run([str(tool), version, "--key", str(key), "--base-url", "https://example.com/r",
                           "--out", str(tmp_path / "out"), "--windows-only", "--windows-exe", str(program)],
                          input=stdin, text=True, capture_output=True, timeout=60)
    assert done.returncode != 0
    return done


@pytest.mark.parametrize("case", ["not-a-version", "wrong-password", "key-in-the-repository",
                                  "untracked-key-in-the-work-tree", "key-readable-by-others",
                                  "key-readable-by-its-group"])
def test_the_tool_refuses_before_building(case, maker_key, tmp_path):
    key, stdin, version = maker_key, "", "0.3.0"
    planted = None
    if case == "not-a-version":
        version = "0.3"
    elif case == "wrong-password":
        key = tmp_path / "encrypted.key"
        subprocess.run(["minisign", "-G", "-s", str(key), "-p", str(tmp_path / "encrypted.pub")],
                       input="right\nright\n", text=True, check=True, capture_output=True)
        key.chmod(0o600)
        stdin = "wrong\n"
    elif case == "key-in-the-repository":
        key = REPO / "keys" / "update.pub"
    elif case == "untracked-key-in-the-work-tree":
        planted = key = REPO / "build" / f"e2e-planted-{os.getpid()}.key"
        key.parent.mkdir(exist_ok=True)
        shutil.copy(maker_key, key)
        key.chmod(0o600)
    else:
        key = tmp_path / "shared.key"
        shutil.copy(maker_key, key)
        key.chmod(0o604 if case == "key-readable-by-others" else 0o640)
    try:
        done = release_to_nowhere(key, tmp_path, stdin=stdin, version=version)
    finally:
        if planted:
            planted.unlink()
    expected = {
        "not-a-version": "'0.3' is not a semantic version",
        "wrong-password": f"cannot read the secret key {key} (minisign exited with status 2): ",
        "key-in-the-repository": "is part of the repository's work tree",
        "untracked-key-in-the-work-tree": f"{key} is part of the repository's work tree ({REPO})",
        "key-readable-by-others": f"{key} can be read by other users (mode 604)",
        "key-readable-by-its-group": f"{key} can be read by other users (mode 640)",
    }[case]
    assert expected in done.stderr, done.stderr
    assert PAST_THE_KEY not in done.stderr
    assert not (tmp_path / "out").exists() or not any((tmp_path / "out").iterdir())


def test_the_tool_makes_no_windows_artefacts_from_a_program_without_the_web_view(maker_key, tmp_path):
    done = release_to_nowhere(maker_key, tmp_path, web_view=False)
    assert "no-web-view.exe has no web view" in done.stderr, done.stderr
    assert not (tmp_path / "out").exists() or not any((tmp_path / "out").iterdir())


def test_a_maker_who_commits_their_public_key_can_sign_with_it(maker_key, tmp_path):
    # The release recipe: the maker's public key replaces keys/update.pub in their clone.
    clone = tmp_path / "clone"
    (clone / "scripts").mkdir(parents=True)
    (clone / "keys").mkdir()
    shutil.copy(REPO / "scripts" / "release", clone / "scripts" / "release")
    shutil.copy(maker_key.with_suffix(".pub"), clone / "keys" / "update.pub")
    done = release_to_nowhere(maker_key, tmp_path, tool=clone / "scripts" / "release")
    assert PAST_THE_KEY in done.stderr, done.stderr


def test_reading_the_key_never_fails_on_a_busy_machine(maker_key, tmp_path):
    """The key is read hundreds of times with both cores busy; each run gets past it."""
    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(os.cpu_count() or 2)]
    try:
        for run in range(200):
            done = release_to_nowhere(maker_key, tmp_path)
            assert PAST_THE_KEY in done.stderr, f"run {run}: {done.stderr}"
    finally:
        for process in busy:
            process.kill()
            process.wait()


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


@pytest.fixture
def stand_in_release(tmp_path) -> Path:
    """The folder a release's archive unpacks to, with a stand-in program that notes how it was started."""
    folder = tmp_path / "release"
    icons = folder / "icons" / "hicolor" / "scalable" / "apps"
    icons.mkdir(parents=True)
    shutil.copy(REPO / "icons" / "icon.svg", icons / f"{ENTRY}.svg")
    shutil.copy(REPO / "installers" / "linux" / "install.sh", folder / "install.sh")
    shutil.copy(REPO / "installers" / "linux" / f"{ENTRY}.desktop.in", folder / f"{ENTRY}.desktop.in")
    program = folder / "quorvel-cloud"
    program.write_text('#!/bin/sh\nprintf %s "$0" >"$HOME/started"\n')
    for path in [folder, *folder.rglob("*")]:
        path.chmod(0o755)
    for parent in tmp_path.parents:  # the unpacked release is readable by everyone
        parent.chmod(stat.S_IMODE(parent.stat().st_mode) | 0o005)
    tmp_path.chmod(0o755)
    return folder


NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def run_install(release: Path, home: Path, *, as_nobody: bool = False) -> subprocess.CompletedProcess:
    env = {"PATH": os.environ["PATH"], "HOME": str(home)}
    return subprocess.run([*(NOBODY if as_nobody else []), "/bin/sh", str(release / "install.sh")], env=env,
                          capture_output=True, text=True, timeout=60)


def names_written(home: Path) -> list[Path]:
    """Every name install.sh writes, with the temporary names an older version of it used."""
    program = home / ".local" / "bin" / "quorvel-cloud"
    entry = home / ".local" / "share" / "applications" / f"{ENTRY}.desktop"
    icon = home / ".local" / "share" / "icons" / "hicolor" / "scalable" / "apps" / f"{ENTRY}.svg"
    return [program, program.with_name("quorvel-cloud.new"), entry, entry.with_name(f"{ENTRY}.desktop.new"), icon]


def plant_links(home: Path, targets: Path) -> dict[Path, Path]:
    """A link at each name install.sh writes, to a file of its own that must stay as it is."""
    targets.mkdir(mode=0o755)
    links = {}
    for n, name in enumerate(names_written(home)):
        name.parent.mkdir(parents=True, exist_ok=True)
        target = targets / f"target-{n}"
        target.write_text("not to be touched\n")
        target.chmod(0o600)
        name.symlink_to(target)
        links[name] = target
    return links


def test_install_as_root_into_another_users_home_is_refused(stand_in_release, tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    links = plant_links(home, tmp_path / "targets")
    for path in [home, *home.rglob("*")]:
        os.lchown(path, 65534, 65534)
    done = run_install(stand_in_release, home)  # as with sudo and the user's HOME
    assert done.returncode == 1
    assert (f"install.sh: refusing to run as root: {home}/.local/bin belongs to, or can be changed by, another user "
            "(owner uid 65534, mode 755).") in done.stderr, done.stderr
    for name, target in links.items():
        assert name.is_symlink(), name
        assert target.read_text() == "not to be touched\n" and stat.S_IMODE(target.stat().st_mode) == 0o600, name


def test_install_replaces_links_at_its_names_and_never_writes_through_them(stand_in_release, tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    links = plant_links(home, tmp_path / "targets")
    for path in [home, *home.rglob("*"), *links.values()]:
        os.lchown(path, 65534, 65534)
    done = run_install(stand_in_release, home, as_nobody=True)
    assert done.returncode == 0, done.stderr
    for name, target in links.items():
        assert target.read_text() == "not to be touched\n" and stat.S_IMODE(target.stat().st_mode) == 0o600, name
    program, _, entry, _, icon = names_written(home)
    for name, mode in ((program, 0o755), (entry, 0o644), (icon, 0o644)):
        info = name.lstat()
        assert stat.S_ISREG(info.st_mode) and stat.S_IMODE(info.st_mode) == mode, name
        assert info.st_uid == 65534, name
    assert program.read_bytes() == (stand_in_release / "quorvel-cloud").read_bytes()
    # No temporary file stays behind.
    assert sorted(p.name for p in program.parent.iterdir()) == ["quorvel-cloud", "quorvel-cloud.new"]
    assert sorted(p.name for p in entry.parent.iterdir() if p.name != "mimeinfo.cache") == [
        f"{ENTRY}.desktop", f"{ENTRY}.desktop.new"]


@pytest.mark.parametrize("home_name", ["back\\slash", "per%cent", "per%%cent 100%", "mix \\ \" ` $HOME %u"])
def test_the_menu_entry_of_an_odd_home_validates_and_starts_the_program(home_name, stand_in_release, tmp_path):
    home = tmp_path / home_name
    home.mkdir()
    done = run_install(stand_in_release, home)
    assert done.returncode == 0, done.stderr
    entry = home / ".local" / "share" / "applications" / f"{ENTRY}.desktop"
    valid = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
    assert valid.returncode == 0 and valid.stdout == "", valid.stdout + valid.stderr
    launched = subprocess.run(["gio", "launch", str(entry)], env=dict(os.environ, HOME=str(home)),
                              capture_output=True, text=True, timeout=30)
    assert launched.returncode == 0, launched.stderr
    program = home / ".local" / "bin" / "quorvel-cloud"
    wait_until(lambda: (home / "started").exists(), timeout=10, what="the program to start")
    assert (home / "started").read_text() == str(program)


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
