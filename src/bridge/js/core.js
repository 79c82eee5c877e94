// The global bridge object. Calls leave the page as DOM events that only the
// program's isolated script world forwards to native code; answers come back the same way.
(function () {
  'use strict';
  if (window.__QUORVEL__) return;

  const pending = new Map();
  const channels = new Map();
  let nextId = 1;
  // A file write larger than this goes in pieces of this size. The next piece is made while
  // the one before it is on its way, so that the page's copying overlaps the writing; no
  // process holds more than a few pieces of it at a time.
  const pieceBytes = 4 << 20;
  const piecesAhead = 2;
  // Native code takes no larger call as text (in UTF-16 units here, at most three bytes each
  // there), and no larger body in one call.
  const maxCallText = 64 << 20;
  const maxBodyBytes = pieceBytes;

  document.addEventListener('quorvel:reply', function (event) {
    if (typeof event.detail !== 'string') return;
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    if (reply.channel !== undefined) {
      const listener = channels.get(reply.channel);
      if (listener) listener(reply.payload);
      return;
    }
    const call = pending.get(reply.id);
    if (!call) return;
    if (reply.ok && call.pieces !== undefined && --call.pieces.unanswered > 0) {
      call.pieces.fill();
      return;
    }
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value);
    else call.reject(reply.error);
  });

  function headersOf(options) {
    const headers = options && options.headers;
    if (!headers) return undefined;
    const out = {};
    const entries = headers instanceof Headers ? headers.entries() : Object.entries(headers);
    for (const [name, value] of entries) out[String(name)] = String(value);
    return out;
  }

  function send(detail) {
    document.dispatchEvent(new CustomEvent('quorvel:call', { detail: detail }));
  }

  // Each piece is copied out on its own, so that only it crosses to the isolated world (the
  // event's detail is copied there whole). Full pieces are copied into a few buffers used in
  // turn, since fresh memory costs more than the copy: a buffer is used again only once the
  // piece it held was answered, so neither the engine nor a world that shares the page's
  // objects (Windows) still reads it. The isolated world sends the pieces in order, one at a
  // time, so they are answered in order; the answer to the last piece is the call's.
  function sendInPieces(call, detail) {
    const body = detail.body;
    const bytes = body instanceof ArrayBuffer ? new Uint8Array(body) : new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
    const total = bytes.byteLength;
    let offset = 0;
    const buffers = [];
    const count = Math.ceil(total / pieceBytes);
    const pieces = { unanswered: count, sent: 0 };
    pieces.fill = function () {
      // At most `piecesAhead` pieces sent and not yet answered.
      while (offset < total && pieces.sent - (count - pieces.unanswered) < piecesAhead) {
        const end = Math.min(offset + pieceBytes, total);
        const turn = pieces.sent % piecesAhead;
        if (end - offset === pieceBytes && !buffers[turn]) buffers[turn] = new Uint8Array(pieceBytes);
        const body = end - offset === pieceBytes ? buffers[turn] : new Uint8Array(end - offset);
        body.set(bytes.subarray(offset, end));
        const piece = { id: detail.id, cmd: detail.cmd, headers: detail.headers, body: body, offset: offset, total: total };
        offset = end;
        pieces.sent++;
        send(piece);
      }
    };
    call.pieces = pieces;
    pieces.fill();
  }

  // Bytes (an ArrayBuffer or a typed array) travel as the raw body of the call.
  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      const id = nextId++;
      let detail;
      try {
        const headers = headersOf(options);
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          detail = { id: id, cmd: String(cmd), headers: headers || {}, body: args };
          if (detail.cmd === 'plugin:fs|write_file' && args.byteLength > pieceBytes) {
            const call = { resolve: resolve, reject: reject };
            pending.set(id, call);
            sendInPieces(call, detail);
            return;
          }
          if (args.byteLength > maxBodyBytes) {
            reject('the call is too large: ' + detail.cmd + ' takes at most ' + maxBodyBytes + ' bytes at once');
            return;
          }
        } else {
          detail = JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args, headers: headers });
          if (detail.length > maxCallText) {
            reject('the call is too large: its arguments take more than ' + maxCallText + ' characters');
            return;
          }
        }
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      send(detail);
    });
  }

  // A channel receives the events native code sends to it; pass `{ __channel: id }` in arguments.
  function channel(listener) {
    const id = nextId++;
    channels.set(id, listener);
    return { id: id, close: function () { channels.delete(id); }, toJSON: function () { return { __channel: id }; } };
  }

  Object.defineProperty(window, '__QUORVEL__', {
    value: { invoke: invoke, channel: channel },
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
