"""Remote control of the pages the window shows, from the test.

A page that loads `/driver.js` from the stand-in cloud says hello (its own token and
address), then long-polls `/driver/next` for scripts sent to it by token. Each script
is the body of an async function run in the page's own world; its outcome (the
returned value as JSON, or what it threw or rejected with) is posted back to
`/driver/result`. Scripts run concurrently: a test can start one that waits (for a
dialog to be answered, say), act on the screen, then collect its outcome.

Commands are addressed to one page: a page that has gone away (the window navigated)
never takes a script meant for the next one. A command stays queued until the page
says, in its next poll, that it has it: a navigation stops the page's pending poll, and
the answer to a stopped poll never arrives.
"""

from __future__ import annotations

import itertools
import json
import threading
import time
from dataclasses import dataclass, field

from .https import Request, Response

DRIVER_JS = r"""
(function () {
  'use strict';
  if (window.__driver) return;
  const token = Array.from(crypto.getRandomValues(new Uint32Array(2)), function (n) { return n.toString(36); }).join('');
  window.__driver = token;
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

  function post(path, body) {
    return fetch(path, { method: 'POST', cache: 'no-store', keepalive: true,
                         headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  }
  // A rejection of the bridge is a text; anything else thrown is described by its name and message.
  function describe(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error === 'object' && 'message' in error) return { name: error.name, message: error.message };
    return { thrown: String(error) };
  }
  async function run(command) {
    let outcome;
    try {
      const value = await new AsyncFunction(command.script)();
      outcome = { id: command.id, ok: true, value: value === undefined ? null : value };
    } catch (error) {
      outcome = { id: command.id, ok: false, error: describe(error) };
    }
    try {
      await post('/driver/result', outcome);
    } catch (error) {
      await post('/driver/result', { id: command.id, ok: false, error: { unsendable: String(error) } });
    }
  }
  async function loop() {
    let seen = 0;  // commands arrive in order; the highest id received so far
    for (;;) {
      let command = null;
      try {
        const response = await fetch('/driver/next?page=' + token + '&seen=' + seen, { cache: 'no-store' });
        if (response.status === 200) command = await response.json();
      } catch (error) {
        await new Promise(function (resolve) { setTimeout(resolve, 100); });
      }
      if (command && command.id > seen) {
        seen = command.id;
        run(command);
      }
    }
  }
  post('/driver/hello', { page: token, href: location.href }).then(loop);
})();
"""

# Loads the driver into a page whose own markup does not include it (a scenario script).
LOAD_DRIVER = ("const driverScript = document.createElement('script'); driverScript.src = '/driver.js'; "
               "document.head.appendChild(driverScript);")


def driver_page(body: str = "", title: str = "Scenario", head: str = "") -> Response:
    """A cloud page with the given markup that the test drives."""
    html = (f'<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>{title}</title>{head}'
            '<style>html, body { margin: 0; background: #241e4e; color: #fff; font: 16px sans-serif; }</style>'
            f'</head><body>{body}<script src="/driver.js"></script></body></html>')
    return Response(200, html, "text/html; charset=utf-8", {"Cache-Control": "no-store"})


class PageError(Exception):
    """A script failed in the page; value is what it rejected with (a text for bridge failures)."""

    def __init__(self, value):
        super().__init__(value)
        self.value = value


@dataclass
class _Outcome:
    ok: bool
    value: object


@dataclass
class Page:
    driver: "Driver"
    token: str
    href: str
    hello: float = field(default=0.0)

    def submit(self, script: str) -> int:
        """Sends a script to run (the body of an async function); returns its id at once."""
        return self.driver._submit(self.token, script)

    def result(self, command_id: int, timeout: float = 15.0):
        """The value the script returned; PageError with what it threw or rejected with."""
        outcome = self.driver._wait_outcome(command_id, timeout)
        if not outcome.ok:
            raise PageError(outcome.value)
        return outcome.value

    def run(self, script: str, timeout: float = 15.0):
        return self.result(self.submit(script), timeout)

    def settle(self, script: str, timeout: float = 15.0) -> tuple[bool, object]:
        """(True, value) or (False, what it failed with), never raising for a failure in the page."""
        outcome = self.driver._wait_outcome(self.submit(script), timeout)
        return outcome.ok, outcome.value

    def invoke(self, command: str, args=None, timeout: float = 15.0) -> tuple[bool, object]:
        """A bridge call from this page: (True, answer) or (False, failure text)."""
        return self.settle(f"return await window.__QUORVEL__.invoke({json.dumps(command)}, {json.dumps(args)});",
                           timeout)


class Driver:
    def __init__(self, poll_seconds: float = 2.0) -> None:
        self._poll_seconds = poll_seconds
        self._changed = threading.Condition()
        self._pages: list[Page] = []
        self._queues: dict[str, list[dict]] = {}
        self._outcomes: dict[int, _Outcome] = {}
        self._ids = itertools.count(1)

    # ---- the server side ------------------------------------------------------------

    def handle(self, request: Request) -> Response | None:
        route = request.route
        if route == "/driver.js":
            return Response(200, DRIVER_JS, "text/javascript; charset=utf-8", {"Cache-Control": "no-store"})
        if route == "/driver/hello" and request.method == "POST":
            hello = json.loads(request.body)
            with self._changed:
                self._pages.append(Page(self, hello["page"], hello["href"], time.monotonic()))
                self._queues.setdefault(hello["page"], [])
                self._changed.notify_all()
            return Response(204)
        if route == "/driver/next":
            query = dict(part.split("=", 1) for part in request.path.split("?", 1)[1].split("&"))
            return self._next_for(query["page"], int(query["seen"]))
        if route == "/driver/result" and request.method == "POST":
            outcome = json.loads(request.body)
            with self._changed:
                self._outcomes[outcome["id"]] = _Outcome(outcome["ok"], outcome.get("value", outcome.get("error")))
                self._changed.notify_all()
            return Response(204)
        return None

    def _next_for(self, token: str, seen: int) -> Response:
        deadline = time.monotonic() + self._poll_seconds
        with self._changed:
            while True:
                queue = self._queues.setdefault(token, [])
                queue[:] = [command for command in queue if command["id"] > seen]
                if queue:  # stays queued until a later poll says it arrived
                    return Response(200, json.dumps(queue[0]), "application/json", {"Cache-Control": "no-store"})
                left = deadline - time.monotonic()
                if left <= 0:
                    return Response(204)
                self._changed.wait(left)

    # ---- the test side --------------------------------------------------------------

    def pages(self) -> list[Page]:
        with self._changed:
            return list(self._pages)

    def wait_page(self, path: str | None = None, after: int = 0, timeout: float = 20.0) -> Page:
        """The first page past the first `after` hellos whose address ends with path (any page when None)."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for page in self._pages[after:]:
                    if path is None or page.href.split("#", 1)[0].endswith(path):
                        return page
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no driven page at {path!r} within {timeout} s; pages: "
                                         f"{[p.href for p in self._pages]}")
                self._changed.wait(left)

    def _submit(self, token: str, script: str) -> int:
        command_id = next(self._ids)
        with self._changed:
            self._queues.setdefault(token, []).append({"id": command_id, "script": script})
            self._changed.notify_all()
        return command_id

    def _wait_outcome(self, command_id: int, timeout: float) -> _Outcome:
        deadline = time.monotonic() + timeout
        with self._changed:
            while command_id not in self._outcomes:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"the page did not finish script {command_id} within {timeout} s")
                self._changed.wait(left)
            return self._outcomes.pop(command_id)
