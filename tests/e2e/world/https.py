"""One HTTPS listener on 127.0.0.1:443 that stands in for every test host.

Requests are routed by their Host header to a Site. Every request is recorded
when it arrives (before any delay its answer has), so a test can wait for what
the program asked for and assert on what it did not ask for.
"""

from __future__ import annotations

import http.server
import socket
import socketserver
import ssl
import subprocess
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path


@dataclass
class Request:
    host: str
    method: str
    path: str  # with the query, as sent
    headers: dict[str, str]
    body: bytes
    time: float  # time.monotonic() at arrival
    answered: float | None = None  # time.monotonic() once the answer was sent (None: not, or dropped)
    connection: int = 0  # which connection it came on, counted from 1 per server
    protocol: str = "http/1.1"  # or "h2"

    @property
    def route(self) -> str:
        """The path without query or fragment."""
        return self.path.split("?", 1)[0].split("#", 1)[0]

    def __str__(self) -> str:
        return f"{self.time:.3f} {self.method} https://{self.host}{self.path}"


@dataclass
class Response:
    status: int = 200
    body: bytes | str = b""
    content_type: str = "text/plain; charset=utf-8"
    headers: dict[str, str] = field(default_factory=dict)
    delay: float = 0.0  # seconds to wait before answering
    drop: bool = False  # close the connection instead of answering (the client sees a network error)
    cut_after: int | None = None  # announce the whole body, send only this many bytes of it, then close

    def encoded_body(self) -> bytes:
        return self.body.encode() if isinstance(self.body, str) else self.body


class Site:
    """A host's behaviour. Subclasses answer requests; None means 404."""

    def handle(self, request: Request) -> Response | None:
        return None


class RecordingSite(Site):
    """A host that answers 404 to everything but the pages a test gives it: what it was asked is of interest."""

    def __init__(self) -> None:
        self.pages: dict[str, Response] = {}

    def handle(self, request: Request) -> Response | None:
        return self.pages.get(request.route)


class RequestLog:
    def __init__(self) -> None:
        self._entries: list[Request] = []
        self._changed = threading.Condition()

    def add(self, request: Request) -> None:
        with self._changed:
            self._entries.append(request)
            self._changed.notify_all()

    def entries(self, host: str | None = None, route: str | None = None) -> list[Request]:
        with self._changed:
            return [r for r in self._entries
                    if (host is None or r.host == host) and (route is None or r.route == route)]

    def wait_for(self, count: int = 1, host: str | None = None, route: str | None = None,
                 timeout: float = 15.0) -> list[Request]:
        """Waits until at least count matching requests arrived; returns them all.

        Raises AssertionError with the log when the deadline passes.
        """
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                found = [r for r in self._entries
                         if (host is None or r.host == host) and (route is None or r.route == route)]
                if len(found) >= count:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(
                        f"expected {count} request(s) for host={host} route={route} within {timeout} s, "
                        f"got {len(found)}; log:\n{self.dump()}")
                self._changed.wait(left)

    def dump(self) -> str:
        return "\n".join(str(r) for r in self._entries) or "(no requests)"


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server: "_Listener"

    def setup(self) -> None:
        super().setup()
        self.server.track(self.connection, add=True)
        self.connection_number = self.server.owner.count_connection()

    def handle(self) -> None:
        world: HttpsServer = self.server.owner
        if world.http2 and isinstance(self.connection, ssl.SSLSocket):
            try:
                self.connection.do_handshake()
            except (OSError, ValueError):
                return
            if self.connection.selected_alpn_protocol() == "h2":
                from .http2 import Http2Connection  # python3-h2, needed by the benchmarks only

                Http2Connection(self.connection, world.answer,
                                lambda *fields: world.request(*fields, connection=self.connection_number,
                                                              protocol="h2")).serve()
                return
        super().handle()

    def finish(self) -> None:
        try:
            super().finish()
        finally:
            self.server.track(self.connection, add=False)

    def log_message(self, format: str, *args) -> None:  # noqa: A002 - the base class's name
        pass

    def _dispatch(self) -> None:
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if len(body) < length:  # the client went away in the middle of its request (a test ended it)
            self.close_connection = True
            return
        host = (self.headers.get("Host") or "").rsplit(":", 1)[0].lower()
        world: HttpsServer = self.server.owner
        request = world.request(host, self.command, self.path, dict(self.headers.items()), body,
                                connection=self.connection_number)
        response = world.answer(request)
        if response.drop:
            self.close_connection = True
            return
        payload = response.encoded_body()
        self.send_response(response.status)
        self.send_header("Content-Type", response.content_type)
        self.send_header("Content-Length", str(len(payload)))
        # One request a connection: a client never resends a request on a reused
        # connection, so every request in the log is one the program made.
        if not world.keep_alive:
            self.send_header("Connection", "close")
            self.close_connection = True
        for name, value in response.headers.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload if response.cut_after is None else payload[:response.cut_after])
        self.wfile.flush()
        request.answered = time.monotonic()

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = _dispatch


class _Listener(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, owner: "HttpsServer", address: tuple[str, int], context: ssl.SSLContext | None) -> None:
        self.owner = owner
        self._context = context
        self._connections: set[socket.socket] = set()
        self._lock = threading.Lock()
        super().__init__(address, _Handler)

    def get_request(self):
        sock, address = self.socket.accept()
        if self._context is None:
            return sock, address
        # The handshake happens in the handler's thread, so a slow client blocks no one.
        return self._context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address) -> None:
        pass  # clients that drop connections are normal here

    def track(self, connection: socket.socket, add: bool) -> None:
        with self._lock:
            (self._connections.add if add else self._connections.discard)(connection)

    def drop_connections(self) -> None:
        with self._lock:
            for connection in list(self._connections):
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


class HttpsServer:
    """The stand-in servers. Not listening until start(): connections are refused.

    With tls=False the same sites are served over plain http (a local program on some port)."""

    def __init__(self, tls_dir: Path, sites: dict[str, Site], address: tuple[str, int] = ("127.0.0.1", 443),
                 tls: bool = True, keep_alive: bool = False, http2: bool = False):
        self.sites = sites
        self._tls = tls
        # Connections stay open for further requests, as a real server's do (benchmarks); the
        # tests' server closes each one after its answer.
        self.keep_alive = keep_alive
        # Offered "h2" beside "http/1.1" in the TLS handshake, as a real server does (benchmarks).
        # An HTTP/2 connection always stays open.
        self.http2 = http2
        self._connections = 0
        self._connections_lock = threading.Lock()
        self.log = RequestLog()
        self.errors: list[str] = []
        self.stopping = threading.Event()
        self._address = address
        self._context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        self._context.load_cert_chain(tls_dir / "server.pem", tls_dir / "server.key")
        self._context.set_alpn_protocols(["h2", "http/1.1"] if http2 else ["http/1.1"])
        self._context.sni_callback = self._choose_certificate
        self._tls_dir = tls_dir
        self._untrusted_context: ssl.SSLContext | None = None
        # Hosts that present a self-signed certificate, which no client of the world trusts.
        self.untrusted_hosts: set[str] = set()
        # The hosts a client asked for and was shown that certificate, one entry a handshake.
        self.untrusted_handshakes: list[str] = []
        self._listener: _Listener | None = None
        self._thread: threading.Thread | None = None

    def _choose_certificate(self, connection: ssl.SSLObject, server_name: str | None, _context) -> None:
        if server_name in self.untrusted_hosts:
            connection.context = self._untrusted()
            self.untrusted_handshakes.append(server_name)

    def _untrusted(self) -> ssl.SSLContext:
        if self._untrusted_context is None:
            key, cert = self._tls_dir / "untrusted.key", self._tls_dir / "untrusted.pem"
            if not cert.exists():
                subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes", "-days", "2", "-subj", "/CN=self-signed stand-in",
                                "-addext", "subjectAltName=" + ",".join(f"DNS:{h}" for h in sorted(self.sites)),
                                "-keyout", str(key), "-out", str(cert)],
                               check=True, capture_output=True, timeout=30)
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(cert, key)
            context.set_alpn_protocols(["http/1.1"])
            self._untrusted_context = context
        return self._untrusted_context

    def count_connection(self) -> int:
        with self._connections_lock:
            self._connections += 1
            return self._connections

    def request(self, host: str, method: str, path: str, headers: dict[str, str], body: bytes,
                connection: int = 0, protocol: str = "http/1.1") -> Request:
        """A request as it arrived, logged."""
        request = Request(host, method, path, headers, body, time.monotonic(), connection=connection,
                          protocol=protocol)
        self.log.add(request)
        return request

    def answer(self, request: Request) -> Response:
        """The site's answer to a logged request, once its delay has passed."""
        site = self.sites.get(request.host)
        try:
            response = site.handle(request) if site else Response(421, "no such host in the test world")
        except Exception as error:  # a broken scenario must show up in the log, not hang the client
            self.errors.append(f"{request}: {error!r}")
            response = Response(500, f"stand-in server error: {error!r}")
        if response is None:
            response = Response(404, "not found")
        if response.delay and self.stopping.wait(response.delay):
            response = Response(drop=True)  # the world is shutting down: abandon the answer
        return response

    @property
    def running(self) -> bool:
        return self._listener is not None

    def start(self) -> None:
        if self._listener:
            return
        self.stopping.clear()
        self._listener = _Listener(self, self._address, self._context if self._tls else None)
        self._thread = threading.Thread(target=self._listener.serve_forever, kwargs={"poll_interval": 0.05},
                                        name="https-stand-in", daemon=True)
        self._thread.start()

    def stop(self) -> None:
        """Stops listening and drops open connections; delayed answers are abandoned."""
        if not self._listener:
            return
        self.stopping.set()
        self._listener.shutdown()
        self._listener.server_close()
        self._listener.drop_connections()
        self._listener = None

    def requests(self, host: str | None = None, route: str | None = None) -> list[Request]:
        return self.log.entries(host, route)
