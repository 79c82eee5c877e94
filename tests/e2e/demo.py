"""The demo world of scripts/run: the real program against a stand-in cloud whose
page lets a person try each native feature. Started by tests/e2e/run with
QUORVEL_E2E_DEMO set, inside the same private world as the end-to-end tests.

With a display the program runs until its window is closed; under Xvfb it runs for
QUORVEL_DEMO_SECONDS (default 15), then a screenshot is saved and it is closed.
"""

from __future__ import annotations

import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from world.https import HttpsServer, RecordingSite, Response, Site  # noqa: E402
from world.update import UpdateSite  # noqa: E402

DEMO_PAGE = Path(__file__).parent / "demo_page.html"


class DemoCloud(Site):
    def handle(self, request):
        if request.route == "/healthz":
            return Response(200, "ok")
        if request.route == "/":
            return Response(200, DEMO_PAGE.read_text(), "text/html; charset=utf-8", {"Cache-Control": "no-store"})
        return None


def main() -> int:
    build_dir = Path(os.environ["QUORVEL_BUILD_DIR"])
    artifacts = Path(os.environ["QUORVEL_E2E_ARTIFACTS"])
    headless = os.environ.get("DISPLAY") == ":42"
    # The update server has nothing newer than the demo's program.
    sites = {os.environ["QUORVEL_E2E_CLOUD_HOST"]: DemoCloud(), os.environ["QUORVEL_E2E_UPDATE_HOST"]: UpdateSite()}
    for host in os.environ.get("QUORVEL_E2E_OTHER_HOSTS", "").split():
        sites[host] = RecordingSite()
    server = HttpsServer(Path(os.environ["QUORVEL_E2E_TLS"]), sites)
    server.start()
    print("demo: the stand-in cloud answers at https://" + os.environ["QUORVEL_E2E_CLOUD_HOST"] + "/", flush=True)
    app = subprocess.Popen([str(build_dir / "quorvel-cloud")])
    try:
        if not headless:
            return app.wait()
        time.sleep(float(os.environ.get("QUORVEL_DEMO_SECONDS", "15")))
        screenshot = build_dir / "screenshot.png"
        subprocess.run(["import", "-window", "root", str(screenshot)], check=False)
        print(f"demo: screenshot saved to {screenshot}", flush=True)
        subprocess.run(["wmctrl", "-c", "Quorvel Cloud"], check=False)
        return app.wait(timeout=10)
    finally:
        if app.poll() is None:
            app.kill()
        server.stop()
        (artifacts / "demo-requests.log").write_text(server.log.dump() if hasattr(server, "log") else "")


if __name__ == "__main__":
    sys.exit(main())
