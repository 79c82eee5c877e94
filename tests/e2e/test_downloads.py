"""Page downloads: saved into the user's Downloads folder, never over an existing file, with a notification."""

from world.driver import driver_page
from world.https import Response
from world.pattern import PATTERN_JS, pattern

_PAGE = PATTERN_JS + """
<script>
  // What a page does to save bytes it made: a link to a blob with a download name, clicked.
  window.saveBlob = function (name, length, seed) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([window.pattern(length, seed)], { type: 'image/png' }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
  };
</script>
"""

REPORT = pattern(300_000, 9)


def test_page_downloads_land_in_the_downloads_folder(servers, cloud, launch, desktop, notifications):
    cloud.pages["/downloads"] = driver_page(_PAGE)
    cloud.pages["/files/report"] = Response(200, REPORT, "application/octet-stream",
                                            {"Content-Disposition": 'attachment; filename="report.bin"'})
    cloud.page_scenario = "location.href = '/downloads';"
    launch(prepare=desktop.prepare)
    page = cloud.driver.wait_page("/downloads")

    expected = {}
    steps = [
        ("window.saveBlob('picture.png', 5000, 1);", "picture.png", pattern(5000, 1)),
        ("window.saveBlob('picture.png', 7000, 2);", "picture (1).png", pattern(7000, 2)),
        ("location.href = '/files/report';", "report.bin", REPORT),  # an attachment: saved, the window stays
        ("location.href = '/files/report';", "report (1).bin", REPORT),
    ]
    for script, name, content in steps:
        page.run(script)
        expected[name] = content
        assert desktop.wait_downloads(set(expected)) == expected, f"wrong bytes after saving {name}"
    assert page.run("return location.pathname") == "/downloads"

    shown = notifications.wait_shown(4)
    assert sorted((s.summary, s.body) for s in shown) == sorted(
        ("Download complete", name) for name in ("picture.png", "picture (1).png", "report.bin", "report (1).bin"))
    assert all(s.app_name == "Quorvel Cloud" for s in shown), shown

    # Activating the notification shows the folder.
    notifications.invoke(shown[0], "default")
    desktop.handler.wait_opened(str(desktop.downloads))


E = "\u00e9"  # two bytes in UTF-8


def test_long_names_land_failures_are_told_and_leftovers_go(servers, cloud, launch, desktop, notifications):
    # What a run killed while downloading left, next to files that only look like it.
    leftover = ".report.bin.quorvel-0badc0de00000001.part"
    look_alikes = {".report.bin.part": b"another program's", "report.bin.quorvel-0badc0de00000001.part": b"shown",
                   ".report.bin.quorvel-0BADC0DE00000001.part": b"not ours", "keep.txt": b"the user's"}
    for name, content in {leftover: b"half a file", **look_alikes}.items():
        (desktop.downloads / name).write_bytes(content)

    cloud.pages["/downloads"] = driver_page(_PAGE)
    cloud.pages["/files/broken"] = Response(200, REPORT, "application/octet-stream",
                                            {"Content-Disposition": 'attachment; filename="broken.bin"'},
                                            cut_after=1000)
    cloud.page_scenario = "location.href = '/downloads';"
    launch(prepare=desktop.prepare)
    page = cloud.driver.wait_page("/downloads")

    # The leftover goes in the background at start; nothing else of the folder is touched.
    expected = dict(look_alikes)
    assert desktop.wait_downloads(set(expected)) == expected

    legal = E * 125 + ".png"    # 254 bytes: a legal name whose partial name would be too long
    too_long = E * 198 + ".png"  # 400 bytes: shortened to the same 254 bytes, which are taken
    steps = [
        (f"window.saveBlob('{legal}', 3000, 3);", legal, pattern(3000, 3)),
        (f"window.saveBlob('{too_long}', 4000, 4);", E * 123 + " (1).png", pattern(4000, 4)),
    ]
    for script, name, content in steps:
        page.run(script)
        expected[name] = content
        assert desktop.wait_downloads(set(expected)) == expected, f"wrong files after saving {name!r}"

    page.run("location.href = '/files/broken';")
    shown = notifications.wait_shown(3)
    assert [(s.summary, s.body) for s in shown] == [
        ("Download complete", legal), ("Download complete", E * 123 + " (1).png"), ("Download failed", "broken.bin")]
    assert desktop.wait_downloads(set(expected)) == expected, "a failed download leaves nothing behind"
