"""File dialogs answered on the screen, and writing where the user pointed.

The dialogs are GTK's own file chooser in the program's process, answered with real
keys (world/dialogs.py); the page calls `dialog.*` and `fs.*` of the bridge and the
test compares the files on disk with what the page sent.
"""

import hashlib
import json
import os
import signal
import stat
import subprocess
import threading
from pathlib import Path

import pytest

from world import dialogs
from world.app import TIME_FACTOR, descendants, wait_until
from world.driver import PageError, driver_page
from world.pattern import PATTERN_JS, pattern

TRAVERSAL = "cannot traverse directory, rewrite the path without the use of `../`"

_WRITE = """
<script>
  window.write = function (path, length, seed, options) {
    return window.__QUORVEL__.fs.writeFile(path, window.pattern(length, seed), options);
  };
</script>
"""


def _js(value) -> str:
    return json.dumps(value if not isinstance(value, Path) else str(value))


def _write(page, path, length: int, seed: int, options=None):
    return page.settle(f"return await window.write({_js(path)}, {length}, {seed}, {_js(options) if options else 'undefined'});",
                       timeout=60)


def _open_files_of(pid: int, path: Path) -> list[str]:
    found = []
    for fd in Path(f"/proc/{pid}/fd").iterdir():
        try:
            if os.readlink(fd) == str(path):
                found.append(fd.name)
        except OSError:
            continue
    return found


def _start(cloud, launch):
    cloud.pages["/files"] = driver_page(PATTERN_JS + _WRITE)
    cloud.page_scenario = "location.href = '/files';"
    app = launch()
    return app, cloud.driver.wait_page("/files")


def test_save_dialog_then_writing_the_chosen_file(servers, cloud, launch, tmp_path):
    out = tmp_path / "out"
    (out / "sub").mkdir(parents=True)
    target = out / "picture.bin"
    app, page = _start(cloud, launch)

    saving = page.submit("return await __QUORVEL__.dialog.save({ title: 'Save picture', "
                         "filters: [{ name: 'Pictures', extensions: ['bin', 'png'] }] })")
    dialogs.wait_dialog("Save picture")
    # The dialog does not hold up the program: the page's calls are still answered.
    assert page.invoke("plugin:notification|is_permission_granted") == (True, True)
    dialogs.save_as("Save picture", str(target))
    assert page.result(saving) == str(target)

    assert _write(page, target, 1000, 1) == (True, None)
    assert target.read_bytes() == pattern(1000, 1)

    assert _write(page, target, 500, 2, {"append": True}) == (True, None)
    assert target.read_bytes() == pattern(1000, 1) + pattern(500, 2)

    ok, text = _write(page, target, 10, 3, {"createNew": True})
    assert not ok and text.startswith(f"failed to open file at path: {target} with error: "), text

    sibling = out / "other.bin"
    assert _write(page, sibling, 10, 4) == (False, f"forbidden path: {sibling}")
    assert not sibling.exists()

    ok, text = _write(page, f"{out}/sub/../{target.name}", 10, 5)
    assert not ok and text.endswith(TRAVERSAL), text
    assert target.read_bytes() == pattern(1000, 1) + pattern(500, 2)

    # A large body arrives whole, byte for byte.
    size = 64 << 20
    assert _write(page, target, size, 6) == (True, None)
    assert target.stat().st_size == size
    assert target.read_bytes() == pattern(size, 6)


def test_cancelled_dialog_opens_no_way_and_dialogs_do_not_block_each_other(servers, cloud, launch, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    chosen = out / "second.bin"
    app, page = _start(cloud, launch)

    first = page.submit("return await __QUORVEL__.dialog.save({ title: 'First dialog' })")
    dialogs.wait_dialog("First dialog")
    second = page.submit("return await __QUORVEL__.dialog.save({ title: 'Second dialog', defaultPath: "
                         f"{_js(out / 'suggested.bin')} }})")
    dialogs.save_as("Second dialog", str(chosen))
    assert page.result(second) == str(chosen)
    dialogs.cancel("First dialog")
    assert page.result(first) is None
    dialogs.wait_closed("First dialog")

    cancelled = out / "first.bin"
    assert _write(page, cancelled, 10, 1) == (False, f"forbidden path: {cancelled}")
    assert not cancelled.exists()
    assert _write(page, chosen, 10, 2) == (True, None)


def test_a_chosen_folder_allows_its_direct_children_and_streams(servers, cloud, launch, tmp_path):
    folder = tmp_path / "folder"
    folder.mkdir()  # empty while the dialog shows it: the location field completes a lone child
    app, page = _start(cloud, launch)

    # Starting in the parent (not in GTK's "Recent", where a typed folder cannot be chosen).
    choosing = page.submit("return await __QUORVEL__.dialog.open({ title: 'Choose folder', directory: true, "
                           f"recursive: false, defaultPath: {_js(tmp_path)} }})")
    dialogs.open_path("Choose folder", str(folder))
    assert page.result(choosing) == str(folder)
    (folder / "sub").mkdir()

    child, grandchild = folder / "child.bin", folder / "sub" / "grandchild.bin"
    assert _write(page, child, 300, 1) == (True, None)
    assert child.read_bytes() == pattern(300, 1)
    assert _write(page, grandchild, 10, 2) == (False, f"forbidden path: {grandchild}")
    assert not grandchild.exists()

    # A stream: fs.open, one write per chunk, then the page's own close, which succeeds.
    streamed = folder / "streamed.bin"
    assert page.settle(f"""
        const chunks = [window.pattern(70000, 1), window.pattern(5, 2), window.pattern(131072, 3)];
        const stream = new ReadableStream({{ pull(controller) {{
            if (chunks.length) controller.enqueue(chunks.shift()); else controller.close(); }} }});
        return await __QUORVEL__.fs.writeFile({_js(streamed)}, stream);""") == (True, None)
    assert streamed.read_bytes() == pattern(70000, 1) + pattern(5, 2) + pattern(131072, 3)
    assert _open_files_of(app.pid, streamed) == [], "the stream's file is still open in the program"

    # The same by hand: a handle closed once is gone.
    handle = folder / "handle.bin"
    ok, rid = page.invoke("plugin:fs|open", {"path": str(handle), "options": {"write": True, "create": True}})
    assert ok, rid
    assert page.settle(f"return await __QUORVEL__.invoke('plugin:fs|write', window.pattern(1000, 7), "
                       f"{{ headers: {{ rid: '{rid}' }} }});") == (True, 1000)
    assert page.invoke("plugin:resources|close", {"rid": rid}) == (True, None)
    assert page.invoke("plugin:resources|close", {"rid": rid}) == (False, f"resource id {rid} is invalid")
    assert handle.read_bytes() == pattern(1000, 7)
    assert _open_files_of(app.pid, handle) == []


def test_alert_shows_nothing_and_confirm_fails_with_the_refusal(servers, cloud, launch, map_watch):
    app, page = _start(cloud, launch)
    map_watch.mapped()  # the program's own window
    assert page.run("return window.alert('Saved!')") is None  # at once: nothing waits for a user
    outcome = page.run("""
        const answer = window.confirm('Replace the picture?');
        const isPromise = answer instanceof Promise;
        try { return [isPromise, 'answered', await answer]; }
        catch (error) { return [isPromise, 'failed', error]; }""")
    mapped = map_watch.mapped()
    assert outcome == [True, "failed", "Command plugin:dialog|message not allowed by ACL"]
    assert mapped == [], "a window was shown"


def _choose_folder(page, tmp_path: Path, folder: Path) -> None:
    """The user picks `folder` (empty, a direct child of tmp_path) in an open dialog."""
    choosing = page.submit("return await __QUORVEL__.dialog.open({ title: 'Choose folder', directory: true, "
                           f"defaultPath: {_js(tmp_path)} }})")
    dialogs.open_path("Choose folder", str(folder))
    assert page.result(choosing) == str(folder)


def _refusal(path: Path, why: str) -> str:
    return f"failed to open file at path: {path} with error: not a regular file ({why})"


def test_links_pipes_and_devices_in_a_chosen_folder_are_not_written(servers, cloud, launch, tmp_path):
    folder, outside = tmp_path / "folder", tmp_path / "outside"
    folder.mkdir()
    outside.mkdir()
    app, page = _start(cloud, launch)
    _choose_folder(page, tmp_path, folder)

    # A link whose target does not exist yet: nothing is created where it points.
    (folder / "dangling").symlink_to(outside / "created.bin")
    for options in (None, {"append": True}):
        assert _write(page, folder / "dangling", 10, 1, options) == (False, _refusal(folder / "dangling", "a symbolic link"))
    assert _write(page, folder / "dangling", 10, 1, {"createNew": True}) == (
        False, f"failed to open file at path: {folder / 'dangling'} with error: File exists (os error 17)")
    assert list(outside.iterdir()) == []

    # A device is not written to, and a pipe without a reader holds nothing up.
    os.mknod(folder / "null", 0o600 | stat.S_IFCHR, os.makedev(1, 3))
    assert _write(page, folder / "null", 10, 2, {"append": True}) == (False, _refusal(folder / "null", "a character device"))
    os.mkfifo(folder / "pipe")
    piping = page.submit(f"return await window.write({_js(folder / 'pipe')}, 10, 3);")
    assert page.invoke("plugin:notification|is_permission_granted", timeout=20) == (True, True)
    with pytest.raises(PageError) as refused:
        page.result(piping)
    assert refused.value.value == _refusal(folder / "pipe", "a named pipe")
    assert sorted(p.name for p in folder.iterdir()) == ["dangling", "null", "pipe"]


def test_a_link_swapped_in_while_the_page_writes_never_leads_outside(servers, cloud, launch, tmp_path):
    folder, outside = tmp_path / "folder", tmp_path / "outside"
    folder.mkdir()
    outside.mkdir()
    victim = outside / "victim.bin"
    victim.write_bytes(b"outside")
    app, page = _start(cloud, launch)
    _choose_folder(page, tmp_path, folder)
    name = folder / "picture.bin"
    name.write_bytes(b"inside")

    # The name flips between a regular file and a link out of the folder, each flip one rename.
    stop = threading.Event()

    def swap():
        while not stop.is_set():
            (folder / "link.tmp").symlink_to(victim)
            os.replace(folder / "link.tmp", name)
            (folder / "file.tmp").write_bytes(b"inside")
            os.replace(folder / "file.tmp", name)

    swapper = threading.Thread(target=swap)
    swapper.start()
    try:
        outcomes = page.run(f"""
            const outcomes = [];
            for (let i = 0; i < 300; i++) {{
                try {{ await window.write({_js(name)}, 100, i % 7, i % 2 ? {{ append: true }} : undefined);
                       outcomes.push('ok'); }}
                catch (error) {{ outcomes.push(String(error)); }}
            }}
            return outcomes;""", timeout=90)
    finally:
        stop.set()
        swapper.join()
    assert victim.read_bytes() == b"outside"
    assert list(outside.iterdir()) == [victim]
    assert "ok" in outcomes
    assert {o for o in outcomes if o != "ok"} <= {_refusal(name, "a symbolic link"),
                                                 f"failed to open file at path: {name} with error: "
                                                 "Too many levels of symbolic links (os error 40)"}


def test_a_full_disk_leaves_the_old_file_whole(servers, cloud, launch, tmp_path):
    folder = tmp_path / "small"
    folder.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "small", str(folder)], check=True)
    try:
        app, page = _start(cloud, launch)
        _choose_folder(page, tmp_path, folder)
        kept = folder / "kept.bin"
        kept.write_bytes(pattern(300_000, 1))

        assert _write(page, kept, 2_000_000, 2) == (
            False, f"failed to write bytes to file at path: {kept} with error: No space left on device (os error 28)")
        assert kept.read_bytes() == pattern(300_000, 1)
        assert list(folder.iterdir()) == [kept]
        assert _write(page, kept, 1000, 3) == (True, None)  # the space of the failed write was given back
        assert kept.read_bytes() == pattern(1000, 3)
    finally:
        subprocess.run(["umount", "--lazy", str(folder)], check=True)


def test_killing_the_program_mid_write_leaves_the_old_file_whole(servers, cloud, launch, tmp_path):
    folder = tmp_path / "folder"
    folder.mkdir()
    app, page = _start(cloud, launch)
    _choose_folder(page, tmp_path, folder)
    kept = folder / "kept.bin"
    old = pattern(8 << 20, 1)
    kept.write_bytes(old)

    page.submit(f"return await window.write({_js(kept)}, {512 << 20}, 2);")

    def writing() -> bool:  # the old file touched, or the new one begun beside it
        try:
            return kept.stat().st_size != len(old) or any(p != kept and p.stat().st_size > 0 for p in folder.iterdir())
        except FileNotFoundError:
            return False

    wait_until(writing, timeout=90 * TIME_FACTOR, interval=0.005, what="the write to start")
    app.kill()
    assert kept.read_bytes() == old
    assert [p.name for p in folder.iterdir() if not p.name.startswith(".")] == [kept.name]


def _pattern_sha256(length: int, seed: int) -> str:
    """sha256 of pattern(length, seed), without holding it: a block of whole periods, repeated."""
    block = pattern(251 << 15, seed)  # 251 periods of 32 KiB: each block starts at the same phase
    digest = hashlib.sha256()
    for _ in range(length // len(block)):
        digest.update(block)
    digest.update(block[: length % len(block)])
    return digest.hexdigest()


def _file_sha256(path: Path) -> str:
    digest = hashlib.sha256()
    with path.open("rb") as f:
        while chunk := f.read(8 << 20):
            digest.update(chunk)
    return digest.hexdigest()


def _peak_resident(pid: int) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM")


@pytest.mark.timeout(900 * TIME_FACTOR)
def test_a_1_gib_write_arrives_whole_in_little_memory(servers, cloud, launch, tmp_path):
    folder = tmp_path / "folder"
    folder.mkdir()
    app, page = _start(cloud, launch)
    _choose_folder(page, tmp_path, folder)
    target = folder / "big.bin"
    target.write_bytes(b"old")
    size = 1 << 30

    page.run(f"window.big = window.pattern({size}, 5); return null;", timeout=120 * TIME_FACTOR)
    Path(f"/proc/{app.pid}/clear_refs").write_text("5")  # the peak starts again from what is resident now
    before = _peak_resident(app.pid)
    assert page.settle(f"return await __QUORVEL__.fs.writeFile({_js(target)}, window.big);",
                       timeout=800 * TIME_FACTOR) == (True, None)
    growth = _peak_resident(app.pid) - before
    page.run("delete window.big; return null;")

    try:
        assert growth <= size // 4, f"the program's peak grew by {growth >> 20} MiB"
        assert target.stat().st_size == size
        assert _file_sha256(target) == _pattern_sha256(size, 5)
        assert [p.name for p in folder.iterdir()] == [target.name]
    finally:
        # The world's /tmp is kept in memory: the gigabyte goes now, not at the end of the session.
        target.unlink(missing_ok=True)


def _kill_web_process(app, page) -> None:
    for pid in descendants(app.pid):
        try:
            if Path(f"/proc/{pid}/comm").read_text().startswith("WebKitWebProces"):
                os.kill(pid, signal.SIGKILL)
        except OSError:
            continue


@pytest.mark.parametrize("goes_away", [
    lambda app, page: page.submit("location.href = '/elsewhere'; return null;"),
    _kill_web_process,
], ids=["navigates", "web-process-killed"])
@pytest.mark.parametrize("options", [None, {"append": True}], ids=["replacing", "appending"])
def test_a_page_that_goes_away_mid_write_leaves_the_old_file_whole(servers, cloud, launch, tmp_path, goes_away,
                                                                   options):
    folder = tmp_path / "folder"
    folder.mkdir()
    app, page = _start(cloud, launch)
    _choose_folder(page, tmp_path, folder)
    kept = folder / "kept.bin"
    old = pattern(1 << 20, 1)
    kept.write_bytes(old)

    page.submit(f"return await window.write({_js(kept)}, {256 << 20}, 2, {json.dumps(options)});")

    def begun() -> bool:  # the new bytes growing beside the old file (or, were they not staged, in it)
        try:
            return kept.stat().st_size != len(old) or any(p != kept and p.stat().st_size > 0 for p in folder.iterdir())
        except FileNotFoundError:
            return False

    wait_until(begun, timeout=90 * TIME_FACTOR, interval=0.005, what="the write to begin")
    goes_away(app, page)
    wait_until(lambda: [p.name for p in folder.iterdir()] == [kept.name], timeout=30 * TIME_FACTOR,
               what="the unfinished file to go")
    assert kept.read_bytes() == old
    assert app.process.poll() is None
