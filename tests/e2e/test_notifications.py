"""Notifications from the page, as the desktop's notification server receives them, and the user's answers.

The server is python-dbusmock's notification daemon on the run's session bus
(world/notifications.py): it records each Notify call, and the test plays the user by
emitting ActionInvoked as a server does when a notification or one of its buttons is
activated.
"""

from pathlib import Path

import pytest

from world.driver import driver_page

PRODUCT = "Quorvel Cloud"
# The hint names the entry the installers put on the desktop (installers/linux), so the desktop
# shows the program's name and icon.
DESKTOP_ENTRY = "com.larkspan.quorvel.cloud"
assert (Path(__file__).resolve().parents[2] / "installers" / "linux" / f"{DESKTOP_ENTRY}.desktop.in").exists()

_PAGE = """
<script>
  // Read by the page's first script, before its first turn ends.
  window.permissionAtStart = Notification.permission;
  window.actions = [];
  window.listen = function () {
    return __QUORVEL__.notification.onAction(function (event) {
      window.actions.push(event);
      fetch('/report', { method: 'POST', body: JSON.stringify({ kind: 'action', event: event }) });
    });
  };
</script>
"""


def _start(cloud, launch):
    cloud.pages["/notify"] = driver_page(_PAGE)
    cloud.page_scenario = "location.href = '/notify';"
    launch()
    return cloud.driver.wait_page("/notify")


def test_what_the_server_shows_and_the_permission(servers, cloud, launch, notifications):
    page = _start(cloud, launch)

    page.run("new Notification('Done');")
    page.run("new Notification();")
    frozen = page.run("const options = { body: 'Your image is ready' };"
                      "new Notification('Render finished', options);"
                      "return [Object.isFrozen(options), options.title];")
    page.run("__QUORVEL__.notification.sendNotification({ title: 'Namespace', body: 'Sent through the namespace' });")
    page.run("__QUORVEL__.notification.sendNotification('Only a title');")
    # The server reads markup: the body reaches it escaped, so the user sees the characters.
    page.run("""new Notification('<b>Markup</b>', { body: '<a href="https://elsewhere.example/">Open</a> & '
                                                        + '<img src="file:///etc/passwd">' });""")

    shown = notifications.wait_shown(6)
    assert [(s.summary, s.body) for s in shown] == [
        ("Done", ""), (PRODUCT, ""), ("Render finished", "Your image is ready"),
        ("Namespace", "Sent through the namespace"), ("Only a title", ""),
        ("<b>Markup</b>", '&lt;a href="https://elsewhere.example/"&gt;Open&lt;/a&gt; &amp; '
                          '&lt;img src="file:///etc/passwd"&gt;')]
    for notification in shown:
        assert notification.app_name == PRODUCT, notification
        assert notification.hints.get("desktop-entry") == DESKTOP_ENTRY, notification
        assert notification.actions == {}, "a notification nobody listens to carries actions"
    assert frozen == [True, "Render finished"]

    # Permission, as the page sees it after its first turn.
    assert page.run("""
        let writeError = null;
        try { Notification.permission = 'denied'; } catch (error) { writeError = error.message; }
        return { now: Notification.permission, writeError: writeError, afterWrite: Notification.permission,
                 requested: await Notification.requestPermission(),
                 granted: await __QUORVEL__.notification.isPermissionGranted() };""") == {
        "now": "granted", "writeError": "Readonly property", "afterWrite": "granted",
        "requested": "granted", "granted": True}


def test_the_pages_first_script_sees_permission_default(servers, cloud, launch):
    """The first turn of the page sees "default"; "granted" comes only after it."""
    page = _start(cloud, launch)
    assert page.run("return window.permissionAtStart") == "default"


def test_user_answers_reach_the_listener(servers, cloud, launch, notifications):
    page = _start(cloud, launch)

    # Shown while nothing listens and no action type exists: it never reports, not even
    # to a listener registered later.
    page.run("new Notification('Before anyone listens');")
    before = notifications.wait_shown(1)[0]

    page.run("await window.listen();")
    page.run("await __QUORVEL__.notification.registerActionTypes([{ id: 'image-ready', actions: ["
             "{ id: 'open', title: 'Open' }, { id: 'delete', title: 'Delete', destructive: true }] }]);")
    page.run("new Notification('Tap me', { body: 'tap' });")
    page.run("new Notification('Image ready', { actionTypeId: 'image-ready' });")
    _, tap, buttons = notifications.wait_shown(3)
    assert tap.summary == "Tap me" and "default" in tap.actions, tap
    assert buttons.summary == "Image ready" and buttons.buttons == {"open": "Open", "delete": "Delete"}, buttons

    notifications.invoke(before, "default")
    notifications.invoke(tap, "default")
    notifications.invoke(buttons, "delete")
    cloud.wait_report("action", count=2)

    events = page.run("return window.actions")
    assert [(e["actionId"], e["notification"].get("title")) for e in events] == [
        ("tap", "Tap me"), ("delete", "Image ready")], events
    assert events[0]["inputValue"] is None


def test_a_hung_server_never_holds_up_the_window(servers, cloud, launch, notification_server, notifications):
    """The server is called without waiting: while it answers nothing, the page's calls still answer
    at once; when it comes back it shows every notification, in order, and their answers still work."""
    page = _start(cloud, launch)
    asked = notification_server.calls("GetCapabilities")
    page.run("await window.listen();")
    page.run("new Notification('Before');")
    notifications.wait_shown(1)

    with notification_server.hung():
        elapsed = page.run("""
            for (let i = 0; i < 30; i++) new Notification('While hung ' + i);
            const start = performance.now();
            for (let i = 0; i < 3; i++) await __QUORVEL__.invoke('plugin:notification|is_permission_granted');
            return performance.now() - start;""")
    assert elapsed < 3000, f"three bridge calls took {elapsed:.0f} ms while the notification server hung"

    shown = notifications.wait_shown(31)
    assert [s.summary for s in shown] == ["Before"] + [f"While hung {i}" for i in range(30)]
    assert notification_server.calls("GetCapabilities") == asked + 1, "the capabilities are asked once"

    notifications.invoke(shown[-1], "default")
    cloud.wait_report("action")
    assert [e["notification"]["title"] for e in page.run("return window.actions")] == ["While hung 29"]


def test_a_response_reaches_only_the_page_that_showed_the_toast(servers, cloud, launch, notifications):
    cloud.pages["/notify-next"] = driver_page(_PAGE)
    first_page = _start(cloud, launch)
    first_page.run("await window.listen();")
    first_page.run("new Notification('From the first page');")
    first = notifications.wait_shown(1)[0]

    first_page.submit("location.href = '/notify-next';")
    next_page = cloud.driver.wait_page("/notify-next")
    # Its listener gets the same channel number as the first page's.
    next_page.run("await window.listen();")
    notifications.invoke(first, "default")  # the user clicks the first page's toast after it has gone
    next_page.run("new Notification('From the next page');")
    second = notifications.wait_shown(2)[1]
    notifications.invoke(second, "default")
    cloud.wait_report("action")

    events = next_page.run("return window.actions")
    assert [e["notification"]["title"] for e in events] == ["From the next page"], events


def test_a_notification_too_large_for_the_bus_is_cut_and_the_program_goes_on(servers, cloud, launch, notifications):
    page = _start(cloud, launch)
    title = "T" * 5000
    page.run(f"new Notification('{title}', {{ body: '\\u00e9'.repeat({24 << 20}) }}); return null;", timeout=60)
    shown = notifications.wait_shown(1, timeout=60)
    assert shown[0].summary == "T" * 1024
    assert shown[0].body == "\u00e9" * (32 << 10)
    # Still answering, and still showing what comes next.
    assert page.invoke("plugin:notification|is_permission_granted", {}) == (True, True)
    page.run("new Notification('After');")
    assert [s.summary for s in notifications.wait_shown(2)][1] == "After"
