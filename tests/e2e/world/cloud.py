"""The stand-in cloud service.

- GET /healthz answers as `health` says (status, delay, extra headers).
- GET / is the stand-in cloud page. Its script reports to POST /report once it
  has loaded (where it is, its history length, whether it is framed, whether the
  engine says it is online), then runs the scenario script a test gave it.
- Scenario pages can be added under any other path with `pages`.
- `/driver.js` and `/driver/...` belong to the page driver (`driver.py`), through
  which a test runs scripts in the pages the window shows.
"""

from __future__ import annotations

import json
import threading
import time
from dataclasses import dataclass, field

from .driver import Driver
from .https import Request, Response, Site

# The stand-in page paints this, so a screenshot tells it apart from the start page.
PAGE_BACKGROUND = (0x24, 0x1E, 0x4E)

_PAGE = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Stand-in cloud</title>
<style>html, body {{ margin: 0; height: 100%; background: #{background}; color: #fff; }}</style>
</head><body><h1>Stand-in cloud</h1>
<script>
(function () {{
  'use strict';
  function report(kind, extra) {{
    const body = Object.assign({{
      kind: kind,
      href: location.href,
      historyLength: history.length,
      framed: window.top !== window,
      onLine: navigator.onLine,
    }}, extra || {{}});
    return fetch('/report', {{ method: 'POST', cache: 'no-store', headers: {{ 'Content-Type': 'application/json' }},
                              body: JSON.stringify(body) }});
  }}
  window.report = report;
  window.addEventListener('online', function () {{ report('online'); }});
  window.addEventListener('offline', function () {{ report('offline'); }});
  report('loaded').then(function () {{
{scenario}
  }});
}})();
</script></body></html>
"""


@dataclass
class Health:
    """How /healthz answers: a status after a delay, or a dropped connection."""

    status: int = 200
    delay: float = 0.0
    headers: dict[str, str] = field(default_factory=dict)
    drop: bool = False

    def response(self) -> Response:
        return Response(self.status, "ok" if self.status == 200 else "unhealthy", headers=dict(self.headers),
                        delay=self.delay, drop=self.drop)


class CloudSite(Site):
    def __init__(self) -> None:
        # One answer for every probe, or a list used in order whose last entry repeats.
        self.health: Health | list[Health] = Health()
        # Runs after the 'loaded' report; it may call report(kind, extra).
        self.page_scenario = ""
        self.pages: dict[str, Response] = {}
        self.driver = Driver()
        self._reports: list[dict] = []
        self._reported = threading.Condition()

    # ---- requests ----------------------------------------------------------------

    def handle(self, request: Request) -> Response | None:
        route = request.route
        if route == "/healthz":
            return self._next_health().response()
        if route == "/report" and request.method == "POST":
            self._add_report(json.loads(request.body or b"{}"))
            return Response(204)
        if route.startswith("/driver"):
            return self.driver.handle(request)
        if route == "/":
            background = "".join(f"{c:02x}" for c in PAGE_BACKGROUND)
            page = _PAGE.format(background=background, scenario=self.page_scenario)
            return Response(200, page, "text/html; charset=utf-8", {"Cache-Control": "no-store"})
        return self.pages.get(route)

    def _next_health(self) -> Health:
        with self._reported:
            if isinstance(self.health, Health):
                return self.health
            return self.health.pop(0) if len(self.health) > 1 else self.health[0]

    # ---- what the pages reported ------------------------------------------------------

    def _add_report(self, report: dict) -> None:
        report["received"] = time.monotonic()
        with self._reported:
            self._reports.append(report)
            self._reported.notify_all()

    def reports(self, kind: str | None = None) -> list[dict]:
        with self._reported:
            return [r for r in self._reports if kind is None or r.get("kind") == kind]

    def wait_report(self, kind: str = "loaded", count: int = 1, timeout: float = 15.0) -> list[dict]:
        """Waits for count reports of this kind; AssertionError with all reports otherwise."""
        deadline = time.monotonic() + timeout
        with self._reported:
            while True:
                found = [r for r in self._reports if r.get("kind") == kind]
                if len(found) >= count:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"expected {count} '{kind}' report(s) within {timeout} s, "
                                         f"got {len(found)}; all reports: {self._reports}")
                self._reported.wait(left)
