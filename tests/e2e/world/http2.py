"""HTTP/2 for the stand-in servers: a connection whose TLS handshake chose "h2" (ALPN) is
served here, with the same sites, log and answers as an HTTP/1.1 one (https.py).

One thread reads the connection's frames; each request is answered on a thread of its own
(a site may hold its answer back), and its answer goes out under the connection's lock,
as the peer's flow-control windows allow.
"""

from __future__ import annotations

import socket
import threading
import time
from typing import TYPE_CHECKING, Callable

import h2.config
import h2.connection
import h2.events
import h2.exceptions

if TYPE_CHECKING:
    from .https import Request, Response


class Http2Connection:
    def __init__(self, sock: socket.socket, answer: Callable[["Request"], "Response"],
                 make_request: Callable[[str, str, str, dict[str, str], bytes], "Request"]) -> None:
        self._sock = sock
        self._answer = answer
        self._make_request = make_request
        self._h2 = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False, header_encoding="utf-8"))
        self._lock = threading.Lock()
        self._window_opened = threading.Condition(self._lock)
        self._streams: dict[int, tuple[dict[str, str], bytearray]] = {}
        self._closed = False

    def serve(self) -> None:
        with self._lock:
            self._h2.initiate_connection()
            self._flush()
        try:
            while True:
                data = self._sock.recv(65536)
                if not data:
                    break
                with self._lock:
                    try:
                        events = self._h2.receive_data(data)
                    except h2.exceptions.ProtocolError:
                        self._flush()
                        break
                    for event in events:
                        self._on_event(event)
                    self._flush()
        except OSError:
            pass
        finally:
            with self._lock:
                self._closed = True
                self._window_opened.notify_all()

    def _on_event(self, event) -> None:
        if isinstance(event, h2.events.RequestReceived):
            self._streams[event.stream_id] = (dict(event.headers), bytearray())
            if event.stream_ended:
                self._start(event.stream_id)
        elif isinstance(event, h2.events.DataReceived):
            if event.stream_id in self._streams:
                self._streams[event.stream_id][1].extend(event.data)
            self._h2.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
        elif isinstance(event, h2.events.StreamEnded):
            self._start(event.stream_id)
        elif isinstance(event, (h2.events.WindowUpdated, h2.events.RemoteSettingsChanged)):
            self._window_opened.notify_all()
        elif isinstance(event, h2.events.StreamReset):
            self._streams.pop(event.stream_id, None)
            self._window_opened.notify_all()
        elif isinstance(event, h2.events.ConnectionTerminated):
            self._closed = True
            self._window_opened.notify_all()

    def _start(self, stream_id: int) -> None:
        headers, body = self._streams.pop(stream_id, ({}, bytearray()))
        authority = headers.get(":authority", headers.get("host", ""))
        host = authority.rsplit(":", 1)[0].lower()
        plain = {name: value for name, value in headers.items() if not name.startswith(":")}
        plain.setdefault("Host", authority)
        request = self._make_request(host, headers.get(":method", "GET"), headers.get(":path", "/"), plain,
                                     bytes(body))
        threading.Thread(target=self._respond, args=(stream_id, request), daemon=True).start()

    def _respond(self, stream_id: int, request: "Request") -> None:
        response = self._answer(request)
        with self._lock:
            if self._closed:
                return
            try:
                if response.drop:
                    self._h2.reset_stream(stream_id)
                    self._flush()
                    return
                payload = response.encoded_body()
                if response.cut_after is not None:
                    payload = payload[:response.cut_after]
                headers = [(":status", str(response.status)), ("content-type", response.content_type),
                           ("content-length", str(len(response.encoded_body())))]
                headers += [(name.lower(), value) for name, value in response.headers.items()]
                bodiless = request.method == "HEAD"
                self._h2.send_headers(stream_id, headers, end_stream=bodiless or not payload)
                self._flush()
                if not bodiless and payload:
                    self._send_body(stream_id, payload, end=response.cut_after is None)
                if response.cut_after is not None:
                    self._h2.reset_stream(stream_id)
                    self._flush()
                request.answered = time.monotonic()
            except (h2.exceptions.StreamClosedError, h2.exceptions.ProtocolError, OSError):
                pass

    def _send_body(self, stream_id: int, payload: bytes, end: bool) -> None:
        """Sends as the windows allow; called with the lock held, which waiting lets go of."""
        view = memoryview(payload)
        while view:
            window = min(self._h2.local_flow_control_window(stream_id), self._h2.max_outbound_frame_size)
            if window <= 0:
                if self._closed or not self._window_opened.wait(timeout=30):
                    return
                continue
            self._h2.send_data(stream_id, bytes(view[:window]), end_stream=end and len(view) <= window)
            view = view[window:]
            self._flush()

    def _flush(self) -> None:
        data = self._h2.data_to_send()
        if data:
            self._sock.sendall(data)
