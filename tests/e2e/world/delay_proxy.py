"""A TCP relay that holds every byte it passes for a fixed time in each direction: a network
with that one-way delay between the programs and a stand-in server, for a kernel without netem.

A connection is accepted at once on the loopback; the first bytes the client sends are held
one round trip longer, for the handshake that a real network would have made them wait for.
"""

from __future__ import annotations

import queue
import socket
import threading
import time


class DelayProxy:
    def __init__(self, listen: tuple[str, int], upstream: tuple[str, int], one_way: float) -> None:
        self.upstream = upstream
        self.one_way = one_way
        self._listener = socket.create_server(listen, reuse_port=False)
        self._listener.settimeout(0.2)
        self._stopping = threading.Event()
        self.accepted = 0  # connections so far
        self._thread = threading.Thread(target=self._accept, name="delay-proxy", daemon=True)

    def start(self) -> "DelayProxy":
        self._thread.start()
        return self

    def stop(self) -> None:
        self._stopping.set()
        self._thread.join()
        self._listener.close()

    def _accept(self) -> None:
        while not self._stopping.is_set():
            try:
                client, _ = self._listener.accept()
            except socket.timeout:
                continue
            accepted = time.monotonic()
            self.accepted += 1
            try:
                server = socket.create_connection(self.upstream, timeout=5)
            except OSError:
                client.close()
                continue
            for sock in (client, server):
                sock.settimeout(None)
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self._relay(client, server, not_before=accepted + 3 * self.one_way)
            self._relay(server, client, not_before=0.0)

    def _relay(self, source: socket.socket, target: socket.socket, not_before: float) -> None:
        held: queue.Queue = queue.Queue()

        def receive() -> None:
            while True:
                try:
                    data = source.recv(65536)
                except OSError:
                    data = b""
                held.put((max(time.monotonic() + self.one_way, not_before), data))
                if not data:
                    return

        def send() -> None:
            while True:
                due, data = held.get()
                pause = due - time.monotonic()
                if pause > 0:
                    time.sleep(pause)
                try:
                    if not data:
                        target.shutdown(socket.SHUT_WR)
                        return
                    target.sendall(data)
                except OSError:
                    return

        threading.Thread(target=receive, daemon=True).start()
        threading.Thread(target=send, daemon=True).start()
