"""File dialogs answered on the screen, and writing where the user pointed.

The dialogs are GTK's own file chooser in the program's process, answered with real
keys (world/dialogs.py); the page calls `dialog.*` and `fs.*` of the bridge and the
test compares the files on disk with what the page sent.
"""

import json
import os
from pathlib import Path

from world import dialogs
from world.driver import driver_page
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
