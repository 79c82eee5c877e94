// The global bridge object. Calls leave the page as DOM events that only the
// program's isolated script world forwards to native code; answers come back the same way.
(function () {
  'use strict';
  if (window.__QUORVEL__) return;

  const pending = new Map();
  const channels = new Map();
  let nextId = 1;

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

  // Bytes (an ArrayBuffer or a typed array) travel as the raw body of the call.
  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      const id = nextId++;
      let detail;
      try {
        const headers = headersOf(options);
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          detail = { id: id, cmd: String(cmd), headers: headers || {}, body: args };
        } else {
          detail = JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args, headers: headers });
        }
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      document.dispatchEvent(new CustomEvent('quorvel:call', { detail: detail }));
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
