"""The stand-in update server and the releases it offers.

The manifest is at MANIFEST_ROUTE on the update host. Until a test publishes a
release the server answers 204 (no update), as the real one does when the client
is current. Releases are signed with the real minisign tool and the test key that
the build made for the update tests' programs (its secret half stays in the build
folder).
"""

from __future__ import annotations

import base64
import json
import subprocess
from pathlib import Path

from .https import Request, Response, Site

MANIFEST_ROUTE = "/quorvel/desktop/latest.json"
RELEASE_ROUTE = "/quorvel/desktop/releases/quorvel-cloud"
RELEASES_ROUTE = "/quorvel/desktop/releases"  # where scripts/release's artefacts are uploaded
PROMPT_TITLE = "Update available"


class UpdateSite(Site):
    def __init__(self) -> None:
        self.manifest = Response(204)
        self.files: dict[str, Response] = {}

    def handle(self, request: Request) -> Response | None:
        if request.route == MANIFEST_ROUTE:
            return self.manifest
        return self.files.get(request.route)

    def publish(self, origin: str, version: str, release: bytes, signature: str) -> None:
        """Offers `release` as `version` for this platform, with a minisign signature file's text."""
        self.files[RELEASE_ROUTE] = Response(200, release, "application/octet-stream")
        manifest = {
            "version": version,
            "notes": "Faster renders.",
            "pub_date": "2026-12-01T09:00:00Z",
            "platforms": {
                "linux-x86_64": {
                    "url": origin + RELEASE_ROUTE,
                    "signature": base64.b64encode(signature.encode()).decode(),
                },
            },
        }
        self.manifest = Response(200, json.dumps(manifest), "application/json")


    def publish_folder(self, folder: Path) -> None:
        """Serves what scripts/release wrote into `folder`, as uploaded: latest.json as the
        manifest, every other file under RELEASES_ROUTE (the release's --base-url)."""
        for path in folder.iterdir():
            if path.name == "latest.json":
                self.manifest = Response(200, path.read_bytes(), "application/json")
            else:
                self.files[f"{RELEASES_ROUTE}/{path.name}"] = Response(200, path.read_bytes(),
                                                                       "application/octet-stream")


def sign(build_dir: Path, release: Path, trusted_comment: str) -> str:
    """The text of a minisign signature of `release` made with the update tests' key."""
    signature = release.with_name(release.name + ".minisig")
    subprocess.run(["minisign", "-S", "-s", str(build_dir / "test-update-key" / "test.key"), "-m", str(release),
                    "-x", str(signature), "-t", trusted_comment],
                   check=True, capture_output=True, timeout=60)
    return signature.read_text()
