"""What leaves the window: link clicks, navigations, redirects, forms, new windows, the opener commands.

A recording default handler stands in for the system's browser, mail and phone
programs and file manager (world/handler.py); the other hosts' servers tell whether
the window asked them for anything. A case that must hand nothing off is proved by a
later hand-off that must happen: once that one is recorded and no recorder is running,
anything handed off before it would be in the log too.
"""

import os
import uuid
from pathlib import Path

from world.app import x_tool
from world.driver import driver_page
from world.handler import as_path
from world.https import HttpsServer, RecordingSite, Response

OTHER = "https://elsewhere.example"

_LINK_STYLE = "<style>a { display: block; padding: 14px 20px; margin: 6px; background: #3a3370; color: #fff; }</style>"

_LINKS = f"""
<a id="blank" href="{OTHER}/blank" target="_blank">_blank link</a>
<a id="ctrl" href="/ctrl-clicked">cloud link for Ctrl-click</a>
<a id="shift" href="/shift-clicked">cloud link for Shift-click</a>
<a id="middle" href="{OTHER}/middle" target="_blank">_blank link for the middle button</a>
<a id="alt" href="{OTHER}/alt" target="_blank">_blank link for Alt-click</a>
<a id="mail" href="mailto:someone@example.com?subject=Hello">mail link</a>
<a id="tel" href="tel:+15550100">phone link</a>
<a id="tel-blank" href="tel:+15550101" target="_blank">_blank phone link</a>
<a id="file-blank" href="file:///etc/hosts" target="_blank">_blank file link</a>
<a id="marker" href="{OTHER}/marker" target="_blank">marker</a>
<script>
  // Every press the page receives, so a case that opens nothing is known to have been clicked.
  window.presses = [];
  window.addEventListener('mousedown', function (e) {{
    const link = e.target.closest('a');
    window.presses.push({{ link: link && link.id, button: e.button, alt: e.altKey, ctrl: e.ctrlKey, shift: e.shiftKey }});
  }}, true);
</script>
"""

# link, X button, modifier keys held, what the default handler must be given (None: nothing)
CLICKS = [
    ("blank", 1, (), f"{OTHER}/blank"),
    ("ctrl", 1, ("ctrl",), "https://{cloud}/ctrl-clicked"),
    ("shift", 1, ("shift",), "https://{cloud}/shift-clicked"),
    ("middle", 2, (), None),
    ("alt", 1, ("alt",), None),
    ("mail", 1, (), "mailto:someone@example.com?subject=Hello"),  # the navigation policy's hand-off
    ("tel", 1, (), None),  # refused silently as a navigation of the window
    ("tel-blank", 1, (), "tel:+15550101"),  # taken over by the click script
    ("file-blank", 1, (), None),
]


def _click(app, page, link: str, button: int, modifiers: tuple[str, ...]) -> None:
    x, y = page.run(f"const r = document.getElementById('{link}').getBoundingClientRect();"
                    "return [Math.round(r.left + 40), Math.round(r.top + r.height / 2)];")
    _click_at(app, x, y, button, modifiers)


def _click_at(app, x: int, y: int, button: int = 1, modifiers: tuple[str, ...] = ()) -> None:
    app.activate()
    x_tool("xdotool", "mousemove", "--window", str(app.window), "--sync", str(x), str(y))
    held = [arg for key in modifiers for arg in ("keydown", key)]
    released = [arg for key in modifiers for arg in ("keyup", key)]
    x_tool("xdotool", *held, "click", str(button), *released)


def test_link_clicks(servers, cloud, launch, desktop, world, map_watch):
    cloud.pages["/links"] = driver_page(_LINKS, head=_LINK_STYLE)
    cloud.page_scenario = "location.href = '/links';"
    app = launch(prepare=desktop.prepare)
    page = cloud.driver.wait_page("/links")
    history = page.run("return history.length")
    map_watch.mapped()  # the program's own window

    expected = []
    for link, button, modifiers, opened in CLICKS:
        _click(app, page, link, button, modifiers)
        if opened:
            opened = opened.format(cloud=world.cloud_host)
            desktop.handler.wait_opened(opened)
            expected.append(opened)
    _click(app, page, "marker", 1, ())
    desktop.handler.wait_opened(f"{OTHER}/marker")

    # Each press reached the page with its button and keys: a case that opened nothing was clicked.
    presses = page.run("return window.presses")
    for link, button, modifiers, _ in CLICKS:
        wanted = {"link": link, "button": button - 1, "alt": "alt" in modifiers, "ctrl": "ctrl" in modifiers,
                  "shift": "shift" in modifiers}
        assert wanted in presses, f"the page never saw {wanted}: {presses}"
    assert sorted(desktop.handler.settle()) == sorted(expected + [f"{OTHER}/marker"])
    assert page.run("return [location.pathname, history.length]") == ["/links", history], "the window navigated"
    assert map_watch.mapped() == [], "a window opened"
    assert servers.requests("elsewhere.example") == []
    assert servers.requests(world.cloud_host, "/ctrl-clicked") == []
    assert servers.requests(world.cloud_host, "/shift-clicked") == []


_NAVIGATIONS_PAGE = f"""
<form id="post" method="post" action="{OTHER}/submit"><input name="secret" value="form-body-secret"></form>
"""

# script run in the cloud page, what the default handler must be given (None: nothing)
NAVIGATIONS = [
    ("location.href = 'mailto:team@example.com';", "mailto:team@example.com"),
    ("location.href = 'tel:+15550102';", None),
    ("location.href = 'file:///etc/hosts';", None),
    (f"location.href = '{OTHER}/script';", f"{OTHER}/script"),
    ("location.href = 'https://sub.{cloud}/sub';", "https://sub.{cloud}/sub"),
    ("location.href = 'http://{cloud}/plain-http';", "http://{cloud}/plain-http"),
    # The cloud answers 302 to another host: the redirect step is refused and handed off.
    ("location.href = '/redirect-away';", f"{OTHER}/landing?from=cloud"),
    ("document.getElementById('post').submit();", f"{OTHER}/submit"),
    (f"window.opened = window.open('{OTHER}/popup');", None),
    ("window.openedSame = window.open('/popup-inside', 'named');", None),
]


def test_navigations_leaving_the_cloud(servers, cloud, launch, desktop, world, map_watch):
    cloud.pages["/nav"] = driver_page(_NAVIGATIONS_PAGE)
    cloud.pages["/redirect-away"] = Response(302, "", headers={"Location": f"{OTHER}/landing?from=cloud"})
    cloud.page_scenario = "location.href = '/nav';"
    launch(prepare=desktop.prepare)
    page = cloud.driver.wait_page("/nav")
    map_watch.mapped()  # the program's own window

    expected = []
    for script, opened in NAVIGATIONS:
        page.run(script.format(cloud=world.cloud_host))
        if opened:
            opened = opened.format(cloud=world.cloud_host)
            desktop.handler.wait_opened(opened)
            expected.append(opened)
    marker = f"{OTHER}/marker"
    assert page.invoke("plugin:opener|open_url", {"url": marker}) == (True, None)
    desktop.handler.wait_opened(marker)

    assert sorted(desktop.handler.settle()) == sorted(expected + [marker])
    assert page.run("return [window.opened, window.openedSame]") == [None, None], "window.open returned a window"
    assert page.run("return location.pathname") == "/nav", "the window left the page"
    assert map_watch.mapped() == [], "a window opened"
    assert servers.requests(world.cloud_host, "/redirect-away"), "the redirect was never requested"
    for host in world.other_hosts:
        assert servers.requests(host) == [], f"the window sent requests to {host}"
    assert servers.requests(world.cloud_host, "/popup-inside") == []


# Frames of other hosts: one sends itself to a mail address on its own, the other holds a
# mail link that the user clicks. Each reports to the cloud once it has done so.
_MAIL_FRAME = """<!DOCTYPE html><html><head><style>
  html, body {{ margin: 0; height: 100%; }} a {{ display: block; height: 100%; background: #3a3370; color: #fff; }}
</style></head><body><a id="mail" href="mailto:clicked-in-frame@example.com">mail link in a frame</a><script>
  const report = function (kind) {{
    fetch('https://{cloud}/report', {{ method: 'POST', mode: 'no-cors', body: JSON.stringify({{ kind: kind }}) }});
  }};
  document.getElementById('mail').addEventListener('click', function () {{ setTimeout(report, 500, 'frame-clicked'); }});
  if ({navigate}) {{
    location.href = 'mailto:sent-by-frame@example.com';
    setTimeout(report, 500, 'frame-navigated');
  }}
</script></body></html>"""


def test_nothing_a_frame_navigates_to_is_handed_off(servers, cloud, launch, desktop, world):
    for host, navigate in (("elsewhere.example", "true"), (f"sub.{world.cloud_host}", "false")):
        servers.sites[host].pages["/mail-frame"] = Response(
            200, _MAIL_FRAME.format(cloud=world.cloud_host, navigate=navigate), "text/html; charset=utf-8")
    cloud.pages["/framed"] = driver_page(
        f'<iframe src="{OTHER}/mail-frame" width="300" height="100"></iframe>'
        f'<iframe id="clicked" src="https://sub.{world.cloud_host}/mail-frame" width="300" height="100"></iframe>')
    cloud.page_scenario = "location.href = '/framed';"
    app = launch(prepare=desktop.prepare)
    page = cloud.driver.wait_page("/framed")
    cloud.wait_report("frame-navigated", timeout=30)

    x, y = page.run("const r = document.getElementById('clicked').getBoundingClientRect();"
                    "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")
    _click_at(app, x, y)
    cloud.wait_report("frame-clicked")

    # The top page's own mail address is still handed off, with no gesture of the user.
    page.run("location.href = 'mailto:top@example.com';")
    desktop.handler.wait_opened("mailto:top@example.com")
    assert desktop.handler.settle() == ["mailto:top@example.com"]
    assert page.run("return location.pathname") == "/framed", "the window left the page"


# The app-local origin here is the program's own protocol: its name over http is an ordinary
# address that any program on the machine may serve, refused and handed off like any other.
LOCAL_NAME_OVER_HTTP = ["http://quorvel.localhost:8080/", "http://quorvel.localhost/index.html"]


def test_the_local_name_over_http_is_not_the_app_local_origin(servers, cloud, launch, desktop, world):
    local_programs = [HttpsServer(world.tls_dir, {"quorvel.localhost": RecordingSite()}, ("127.0.0.1", port), tls=False)
                      for port in (80, 8080)]
    for program in local_programs:
        program.sites["quorvel.localhost"].pages["/"] = driver_page("<p>a local program</p>")
        program.start()
    try:
        cloud.pages["/nav"] = driver_page()
        cloud.page_scenario = "location.href = '/nav';"
        launch(prepare=desktop.prepare)
        page = cloud.driver.wait_page("/nav")
        for address in LOCAL_NAME_OVER_HTTP:
            page.run(f"location.href = {address!r};")
            desktop.handler.wait_opened(address)
        assert desktop.handler.settle() == LOCAL_NAME_OVER_HTTP
        assert page.run("return location.href") == f"{world.cloud_origin}/nav", "the window left the page"
        for program in local_programs:
            assert program.requests() == [], "a request reached the local program"
    finally:
        for program in local_programs:
            program.stop()


def test_opener_commands(servers, cloud, launch, desktop, world, tmp_path):
    home = Path(os.environ["HOME"])
    inside = home / f"e2e-{uuid.uuid4().hex[:8]}"
    inside.mkdir()
    picture = inside / "picture.png"
    picture.write_bytes(b"\x89PNG\r\n\x1a\n")
    outside = tmp_path / "outside.png"
    outside.write_bytes(b"\x89PNG\r\n\x1a\n")
    link_out = inside / "link-out.png"
    link_out.symlink_to(outside)
    folder_out = inside / "folder-out"
    folder_out.symlink_to(tmp_path)
    through_parent = f"{home}/../hosts"  # exists: the run's hosts file, next to HOME
    assert Path(through_parent).exists()

    cloud.page_scenario = "location.href = '/opener';"
    cloud.pages["/opener"] = driver_page()
    launch(prepare=desktop.prepare)
    page = cloud.driver.wait_page("/opener")

    def url(address, program=None):
        return page.settle(f"return await __QUORVEL__.opener.openUrl({address!r}, {repr(program) if program else 'undefined'})")

    def path(target, program=None):
        return page.settle(f"return await __QUORVEL__.opener.openPath({str(target)!r}, {repr(program) if program else 'undefined'})")

    # call, expected answer, what the default handler must be given (None: nothing)
    cases = [
        (lambda: url(f"{OTHER}/opened"), (True, None), f"{OTHER}/opened"),
        (lambda: url("mailto:a@example.com"), (True, None), "mailto:a@example.com"),
        (lambda: url("tel:+15550103"), (True, None), "tel:+15550103"),
        (lambda: url("HTTPS://elsewhere.example/upper"),
         (False, "Not allowed to open url HTTPS://elsewhere.example/upper"), None),
        (lambda: url(f"{OTHER}/with", "firefox"), (False, f"Not allowed to open url {OTHER}/with with firefox"), None),
        (lambda: url("file:///etc/hosts"), (False, "Not allowed to open url file:///etc/hosts"), None),
        (lambda: url("javascript:alert(1)"), (False, "Not allowed to open url javascript:alert(1)"), None),
        (lambda: path(picture), (True, None), str(picture)),
        (lambda: path(home), (True, None), str(home)),
        (lambda: path(outside), (False, f"Not allowed to open path {outside}"), None),
        (lambda: path(link_out), (False, f"Not allowed to open path {link_out}"), None),
        (lambda: path(folder_out), (False, f"Not allowed to open path {folder_out}"), None),
        # ".." after a link leaves the link's target, as the system resolves it, not the link.
        (lambda: path(f"{folder_out}/x/.."), (False, f"Not allowed to open path {folder_out}/x/.."), None),
        (lambda: path(f"{link_out}/x/.."), (False, f"Not allowed to open path {link_out}/x/.."), None),
        (lambda: path(f"{inside}/missing/../folder-out"),
         (False, f"Not allowed to open path {inside}/missing/../folder-out"), None),
        (lambda: path(f"{inside}/missing/../picture.png"), (True, None), str(picture)),
        (lambda: path(through_parent), (False, f"Not allowed to open path {through_parent}"), None),
        (lambda: path(picture, "gimp"), (False, f"Not allowed to open path {picture} with gimp"), None),
        (lambda: page.settle(f"return await __QUORVEL__.opener.revealItemInDir({str(picture)!r})"),
         (False, "Command plugin:opener|reveal_item_in_dir not allowed by ACL"), None),
    ]
    wrong, expected = [], []
    for index, (call, answer, opened) in enumerate(cases):
        got = call()
        if got != answer:
            wrong.append(f"case {index}: expected {answer}, got {got}")
        if opened:
            desktop.handler.wait_opened(opened)
            expected.append(opened)
    marker = f"{OTHER}/marker"
    assert url(marker) == (True, None)
    desktop.handler.wait_opened(marker)
    assert not wrong, "\n".join(wrong)
    assert sorted(map(as_path, desktop.handler.settle())) == sorted(expected + [marker])
    assert servers.requests("elsewhere.example") == []
