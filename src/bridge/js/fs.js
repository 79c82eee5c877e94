// The fs namespace: writing the files the user chose in a dialog.
(function () {
  'use strict';
  const bridge = window.__QUORVEL__;
  if (!bridge) return;

  const chunkBytes = 4 << 20;

  function isStream(data) {
    return data && typeof data.getReader === 'function';
  }

  function pathText(path) {
    if (path instanceof URL) {
      if (path.protocol !== 'file:') throw new TypeError('Must be a file URL.');
      return path.toString();
    }
    return String(path);
  }

  function bytesOf(chunk) {
    if (chunk instanceof ArrayBuffer || ArrayBuffer.isView(chunk)) return chunk;
    return new TextEncoder().encode(String(chunk));
  }

  async function writeStream(path, stream, options) {
    const openOptions = Object.assign({ read: false, create: true, write: true }, options || {});
    openOptions.truncate = !(options && options.append);
    const rid = await bridge.invoke('plugin:fs|open', { path: path, options: openOptions });
    try {
      const reader = stream.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        // A large chunk goes in pieces, each no larger than one call takes.
        const bytes = bytesOf(value);
        const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        let start = 0;
        do {
          await bridge.invoke('plugin:fs|write', view.subarray(start, start + chunkBytes), { headers: { rid: String(rid) } });
          start += chunkBytes;
        } while (start < view.byteLength);
      }
    } finally {
      await bridge.invoke('plugin:resources|close', { rid: rid });
    }
  }

  Object.defineProperty(bridge, 'fs', {
    enumerable: true,
    value: Object.freeze({
      writeFile: function (path, data, options) {
        let text;
        try {
          text = pathText(path);
        } catch (error) {
          return Promise.reject(error);
        }
        if (isStream(data)) return writeStream(path instanceof URL ? text : path, data, options);
        return bridge.invoke('plugin:fs|write_file', bytesOf(data), {
          headers: { path: encodeURIComponent(text), options: JSON.stringify(options) === undefined ? 'undefined' : JSON.stringify(options) },
        });
      },
      writeTextFile: function (path, text, options) {
        return this.writeFile(path, new TextEncoder().encode(String(text)), options);
      },
    }),
  });
})();
