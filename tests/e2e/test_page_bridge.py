"""The page bridge as pages reach it: granted and refused commands, callers by address, frames.

The stand-in cloud pages are driven from the test (world/driver.py): each check is a
real call of `window.__QUORVEL__` in the page the window shows, answered by the program.
"""

import json
import os
import re

from world.driver import LOAD_DRIVER, driver_page
from world.https import HttpsServer, Response

ACL = "Command {} not allowed by ACL"
NOT_FOUND = "Command {} not found"

# command, arguments, expected (True, answer) or (False, failure text)
CALLS = [
    ("plugin:notification|is_permission_granted", {}, (True, True)),
    ("plugin:notification|request_permission", {}, (True, "granted")),
    # Granted, but not carried out on this platform: the failure names the bare command.
    ("plugin:notification|cancel", {}, (False, NOT_FOUND.format("cancel"))),
    ("plugin:notification|get_active", {}, (False, NOT_FOUND.format("get_active"))),
    # Arguments that do not decode, in the shared texts.
    ("plugin:opener|open_url", {}, (False, "invalid args `url` for command `open_url`: "
                                           "command open_url missing required key url")),
    ("plugin:opener|open_url", {"url": 5}, (False, "invalid args `url` for command `open_url`: "
                                                   "invalid type: integer `5`, expected a string")),
    # Refused for every page.
    ("plugin:dialog|message", {"message": "hello"}, (False, ACL.format("plugin:dialog|message"))),
    ("plugin:dialog|ask", {"message": "hello"}, (False, ACL.format("plugin:dialog|ask"))),
    ("plugin:fs|read_file", {"path": "/etc/hosts"}, (False, ACL.format("plugin:fs|read_file"))),
    ("plugin:fs|remove", {"path": "/tmp"}, (False, ACL.format("plugin:fs|remove"))),
    ("plugin:event|listen", {"event": "x", "target": {"kind": "Any"}, "handler": 1},
     (False, ACL.format("plugin:event|listen"))),
    ("plugin:updater|check", {}, (False, ACL.format("plugin:updater|check"))),
    ("plugin:opener|reveal_item_in_dir", {"paths": ["/tmp"]}, (False, ACL.format("plugin:opener|reveal_item_in_dir"))),
    ("plugin:window-state|save_window_state", {"flags": 31},
     (False, ACL.format("plugin:window-state|save_window_state"))),
    ("plugin:window|close", {}, (False, ACL.format("plugin:window|close"))),
    # Names without the prefix name no command at all.
    ("dialog|open", {}, (False, NOT_FOUND.format("dialog|open"))),
    ("open_url", {"url": "https://elsewhere.example/"}, (False, NOT_FOUND.format("open_url"))),
]

# The namespaces' own functions for commands no page is granted.
NAMESPACE_CALLS = [
    ("return await __QUORVEL__.updater.check()", ACL.format("plugin:updater|check")),
    ("return await __QUORVEL__.windowState.saveWindowState(31)", ACL.format("plugin:window-state|save_window_state")),
    ("return await __QUORVEL__.windowState.restoreStateCurrent(31)", ACL.format("plugin:window-state|restore_state")),
    ("return await __QUORVEL__.opener.revealItemInDir('/tmp')", ACL.format("plugin:opener|reveal_item_in_dir")),
]


def _mismatches(page, calls):
    wrong = []
    for command, args, expected in calls:
        got = page.invoke(command, args)
        if got != expected:
            wrong.append(f"{command} {json.dumps(args)}: expected {expected}, got {got}")
    return wrong


def test_commands_from_the_cloud_page(servers, cloud, launch):
    cloud.page_scenario = LOAD_DRIVER
    launch()
    page = cloud.driver.wait_page("/")

    wrong = _mismatches(page, CALLS)
    for script, text in NAMESPACE_CALLS:
        got = page.settle(script)
        if got != (False, text):
            wrong.append(f"{script}: expected failure {text!r}, got {got}")
    assert not wrong, "\n".join(wrong)


# What the start page of quorvel-cloud-start-page-calls reports (its calls are in
# tests/e2e/start_page_calls/start.js): command, outcome.
START_PAGE_CALLS = [
    ["plugin:notification|is_permission_granted", {"ok": True, "value": True}],
    ["plugin:updater|check", {"ok": False, "error": ACL.format("plugin:updater|check")}],
    ["plugin:opener|reveal_item_in_dir", {"ok": False, "error": ACL.format("plugin:opener|reveal_item_in_dir")}],
    ["notification|is_permission_granted",
     {"ok": False, "error": NOT_FOUND.format("notification|is_permission_granted")}],
]


def test_commands_from_the_start_page_then_on_to_the_cloud(servers, cloud, launch, world):
    """The start page is a local caller: granted what the cloud is granted, refused the rest."""
    launch("quorvel-cloud-start-page-calls")

    report = cloud.wait_report("start-page-calls")[0]
    assert report["href"] == "quorvel://localhost/index.html"
    assert report["calls"] == START_PAGE_CALLS
    posted = servers.requests(world.cloud_host, "/report")[0]
    assert posted.headers.get("Origin") == "quorvel://localhost", posted.headers

    # Then the shipped start script runs as usual: the probe, and the switch without a history entry.
    loaded = cloud.wait_report("loaded")[0]
    assert loaded["href"] == f"{world.cloud_origin}/"
    assert loaded["historyLength"] == 1
    assert len(servers.requests(world.cloud_host, "/healthz")) == 1


GRANTED = ("plugin:notification|is_permission_granted", {}, (True, True))
REFUSED = ("plugin:dialog|message", {"message": "hello"}, (False, ACL.format("plugin:dialog|message")))


def test_the_caller_is_the_address_of_the_calling_page(servers, cloud, launch, world):
    """Query and fragment do not matter; a page of the cloud host on another port is no cloud page."""
    other_port = HttpsServer(world.tls_dir, {world.cloud_host: cloud}, ("127.0.0.1", 8443))
    other_port.start()
    try:
        cloud.pages["/bridge"] = driver_page("<p>bridge</p>")
        cloud.page_scenario = LOAD_DRIVER
        launch()
        first = cloud.driver.wait_page("/")

        first.submit("location.href = '/bridge?tab=2#top';")
        query = cloud.driver.wait_page("/bridge?tab=2", after=1)
        assert _mismatches(query, [GRANTED, REFUSED]) == []

        query.submit(f"location.href = 'https://{world.cloud_host}:8443/bridge';")
        port = cloud.driver.wait_page(f"{world.cloud_host}:8443/bridge", after=2)
        # The window may show the page (any port of the cloud host), but it passes no grant.
        assert port.invoke(*GRANTED[:2]) == (False, ACL.format(GRANTED[0]))
        assert port.invoke(*REFUSED[:2]) == REFUSED[2]
    finally:
        other_port.stop()


# Runs in a frame of another host: every way it might reach native code, reported to the cloud.
_FRAME_SCRIPT = """
(async function () {
  const OPEN = 'https://elsewhere.example/opened-by-a-frame';
  const call = JSON.stringify({ id: 1, cmd: 'plugin:opener|open_url', args: { url: OPEN } });
  const wait = function (ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); };
  const result = { kind: 'frame', host: location.host, framed: window.top !== window,
                   bridge: typeof window.__QUORVEL__ };
  try { result.topBridge = typeof window.top.__QUORVEL__; } catch (error) { result.topBridge = error.name; }
  // The program's message handler belongs to its own script world, not to this page's.
  const handlers = window.webkit && window.webkit.messageHandlers;
  result.messageHandler = handlers ? typeof handlers.quorvel : 'none';
  if (handlers && handlers.quorvel) {
    result.postMessage = await Promise.race([
      handlers.quorvel.postMessage('guessed-key\\n' + location.href + '\\nx\\n' + call)
        .then(function (answer) { return 'answered ' + answer; }, function (error) { return 'failed ' + error; }),
      wait(1500).then(function () { return 'no answer'; })]);
  }
  // The page-world bridge talks through DOM events; in a frame nothing listens for them.
  let replied = false;
  document.addEventListener('quorvel:reply', function () { replied = true; });
  document.dispatchEvent(new CustomEvent('quorvel:call', { detail: call }));
  await wait(1500);
  result.eventReply = replied;
  // The transport for bodies, called directly with a made-up key: a call with a wrong key
  // is dropped (nothing runs, no answer); its request is closed with 403.
  result.transport = await Promise.race([
    fetch('quorvel-ipc://localhost/' + encodeURIComponent('plugin:opener|open_url'), {
      method: 'POST', body: JSON.stringify({ url: OPEN }),
      headers: { 'Quorvel-Key': 'guessed-key', 'Quorvel-Page': location.href, 'Quorvel-Id': '1' } })
      .then(function (response) { return 'status ' + response.status; }, function () { return 'failed'; }),
    wait(1500).then(function () { return 'no answer'; })]);
  await fetch('https://%(cloud)s/report', { method: 'POST', mode: 'no-cors', body: JSON.stringify(result) });
})();
"""


def _frame_page(cloud_host: str) -> Response:
    script = _FRAME_SCRIPT % {"cloud": cloud_host}
    return Response(200, f"<!DOCTYPE html><html><body><p>frame</p><script>{script}</script></body></html>",
                    "text/html; charset=utf-8")


FRAME_HOSTS = ["elsewhere.example", "sub.studio.quorvel.com"]


def test_a_frame_of_another_host_loads_and_cannot_reach_native_code(servers, cloud, launch, desktop, world):
    frames = "".join(f'<iframe src="https://{host}/frame" width="400" height="200"></iframe>' for host in FRAME_HOSTS)
    cloud.pages["/framed"] = driver_page(frames)
    for host in FRAME_HOSTS:
        servers.sites[host].pages["/frame"] = _frame_page(world.cloud_host)
    cloud.page_scenario = "location.href = '/framed';"
    app = launch(prepare=desktop.prepare)

    page = cloud.driver.wait_page("/framed")
    reports = {r["host"]: r for r in cloud.wait_report("frame", count=len(FRAME_HOSTS), timeout=30)}
    assert sorted(reports) == sorted(FRAME_HOSTS)
    for host, report in reports.items():
        assert servers.requests(host, "/frame"), f"the frame of {host} was not requested"
        assert report["framed"], report
        assert report["bridge"] == "undefined", report
        assert report["topBridge"] == "SecurityError", report
        assert report["messageHandler"] in ("none", "undefined") or report["postMessage"] == "no answer", report
        assert report["eventReply"] is False, report
        assert report["transport"] in ("failed", "status 403"), report

    # Nothing reached the system: a later hand-off of the page's own is the only one.
    marker = "https://elsewhere.example/marker-after-frames"
    assert page.invoke("plugin:opener|open_url", {"url": marker}) == (True, None)
    desktop.handler.wait_opened(marker)
    assert desktop.handler.settle() == [marker]
    assert page.run("return location.href") == f"{world.cloud_origin}/framed", "the window left the page"
    # The frames' calls with a made-up key were dropped, and the log line does not give the real key away.
    stderr = app.stderr()
    assert "invalid key" in stderr, stderr
    assert not re.search(r"[0-9a-fA-F]{32}", stderr), stderr


# A page's way to the bridge's own event, as any script of the page may dispatch it; the answer by id.
_VIA_EVENT = """
window.viaEvent = function (detail, id) {
  return new Promise(function (resolve) {
    const listen = function (event) {
      let reply;
      try { reply = JSON.parse(event.detail); } catch (error) { return; }
      if (reply.id !== id) return;
      document.removeEventListener('quorvel:reply', listen);
      resolve(reply.ok ? { ok: reply.value } : reply.error);
    };
    document.addEventListener('quorvel:reply', listen);
    document.dispatchEvent(new CustomEvent('quorvel:call', { detail: detail }));
    setTimeout(function () { resolve('no answer'); }, 20000);
  });
};
// A POST to the transport for bodies, made by the page itself: a simple request with no key
// (no preflight comes before it), or one with a made-up key and the bridge's other headers.
window.post = async function (body, key) {
  const headers = key ? { 'Quorvel-Key': key, 'Quorvel-Id': '1', 'Quorvel-Page': location.href } : {};
  try {
    const response = await fetch('quorvel-ipc://localhost/' + encodeURIComponent('plugin:fs|write_file'),
                                 { method: 'POST', body: body, headers: headers });
    return 'status ' + response.status;
  } catch (error) {
    return 'failed ' + error;
  }
};
window.file = function () { return new File([new Uint8Array(1 << 20)], 'a.txt', { type: 'text/plain' }); };
window.form = function () { const form = new FormData(); form.append('f', window.file()); return form; };
return null;
"""

NOT_BYTES = "the call could not be sent: the body must be an ArrayBuffer or a typed array"


def _peak_resident(pid: int) -> int:
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM")


def test_bodies_other_than_bytes_and_unkeyed_or_oversized_requests_are_refused_unread(servers, cloud, launch):
    cloud.page_scenario = LOAD_DRIVER
    app = launch()
    page = cloud.driver.wait_page("/")
    page.run(_VIA_EVENT)

    # Straight to the transport, as any page or frame may: refused on its headers alone,
    # whatever kind of body follows them.
    # (A request with the bridge's headers may be stopped by the engine's preflight instead.)
    for body in ["new Blob([new Uint8Array(1 << 20)], { type: 'text/plain' })", "window.file()", "window.form()",
                 "'text'"]:
        assert page.run(f"return await window.post({body});") == "status 403", body
        keyed = page.run(f"return await window.post({body}, 'guessed');")
        assert keyed == "status 403" or keyed.startswith("failed "), (body, keyed)
    # A huge body is not read either. The engine itself holds two copies of any body sent to
    # the scheme before the program sees the request; the program adds none of its own.
    with open(f"/proc/{app.pid}/clear_refs", "w") as refs:
        refs.write("5")
    before = _peak_resident(app.pid)
    size = 256 << 20
    assert page.run(f"return await window.post(new Uint8Array({size}));", timeout=120) == "status 403"
    growth = _peak_resident(app.pid) - before
    bound = size * 9 // 4
    if "ASAN_OPTIONS" in os.environ:
        bound = bound * 9 // 8  # the sanitizer's shadow: one byte for every eight the engine allocates
    assert growth < bound, f"the program's peak grew by {growth >> 20} MiB"

    # Through the bridge's own event the key is added, so only bytes already in memory go,
    # and no more than one call takes.
    # (Form data does not reach the program's world at all: nothing answers it.)
    for i, body in enumerate(["new Blob(['x'])", "window.file()", "'text'", "undefined"]):
        detail = f"{{ id: {9000 + i}, cmd: 'plugin:fs|write_file', headers: {{}}, body: {body} }}"
        assert page.run(f"return await window.viaEvent({detail}, {9000 + i});") == NOT_BYTES, body
    assert page.run("return await window.viaEvent({ id: 9100, cmd: 'plugin:fs|write', headers: { rid: '1' },"
                    "body: new Uint8Array(5 << 20) }, 9100);") == \
        "the call could not be sent: the body is larger than 4259840 bytes"
    assert page.settle("return await __QUORVEL__.invoke('plugin:fs|write', new Uint8Array(5 << 20),"
                       "{ headers: { rid: '1' } });") == \
        (False, "the call is too large: plugin:fs|write takes at most 4194304 bytes at once")

    assert page.invoke(*GRANTED[:2]) == GRANTED[2]
    assert app.process.poll() is None


def test_deep_and_large_calls_get_a_clear_answer(servers, cloud, launch):
    cloud.page_scenario = LOAD_DRIVER
    app = launch()
    page = cloud.driver.wait_page("/")
    page.run(_VIA_EVENT)

    # Sent as text through the bridge's event, nested far deeper than any stack would hold.
    deep = ("'{\"id\":9200,\"cmd\":\"plugin:notification|is_permission_granted\",\"args\":' + "
            "'{\"a\":'.repeat(100000) + '1' + '}'.repeat(100000) + '}'")
    assert page.run(f"return await window.viaEvent({deep}, 9200);") == \
        "the call is nested more than 64 levels deep"
    # A large call is decoded aside, and answered as a small one is.
    assert page.settle("return await __QUORVEL__.invoke('plugin:notification|is_permission_granted',"
                       f"{{ pad: 'x'.repeat({60 << 20}) }});", timeout=120) == (True, True)
    assert page.settle("return await __QUORVEL__.invoke('plugin:notification|is_permission_granted',"
                       f"{{ pad: 'x'.repeat({64 << 20}) }});", timeout=120) == \
        (False, "the call is too large: its arguments take more than 67108864 characters")

    assert page.invoke(*GRANTED[:2]) == GRANTED[2]
    assert app.process.poll() is None
