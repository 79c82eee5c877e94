"""Going offline and online inside the private network namespace.

GLib's network monitor (netlink) calls the network available when a default
route exists. The namespace starts with loopback only, so the program starts
"offline"; go_online() adds a veth pair with an address and a default route,
which the monitor reports as the network coming back. Names in the test hosts
file resolve to 127.0.0.1 either way, so the stand-in servers stay reachable.
"""

from __future__ import annotations

import subprocess

_LINK, _PEER = "e2e-uplink", "e2e-peer"


def _ip(*args: str, check: bool = True) -> subprocess.CompletedProcess:
    return subprocess.run(["ip", *args], capture_output=True, text=True, check=check, timeout=10)


class Network:
    @property
    def online(self) -> bool:
        return bool(_ip("route", "show", "default").stdout.strip())

    def go_online(self) -> None:
        if self.online:
            return
        _ip("link", "add", _LINK, "type", "veth", "peer", "name", _PEER)
        _ip("addr", "add", "10.213.1.1/24", "dev", _LINK)
        _ip("link", "set", _PEER, "up")
        _ip("link", "set", _LINK, "up")
        _ip("route", "add", "default", "via", "10.213.1.2", "dev", _LINK, "onlink")

    def go_offline(self) -> None:
        _ip("link", "del", _LINK, check=False)  # takes the peer, the address and the route with it
