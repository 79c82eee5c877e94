// Runs in the program's isolated script world of the top frame: invisible to page
// scripts and not bound by the page's content security policy. It alone holds the
// key of this run and the ways to reach native code.
(function (key) {
  'use strict';
  const handler = window.webkit.messageHandlers.quorvel;
  function randomToken() {
    return Array.from(crypto.getRandomValues(new Uint32Array(4)), function (n) {
      return n.toString(16);
    }).join('');
  }
  // Names this document, so that what it opens is its own.
  const documentToken = randomToken();
  // The session of each call whose body comes in pieces, by call id; the page never sees it.
  const pieceSessions = new Map();
  // Pieces of a call wait here while the one before them is on its way: native code takes
  // them in order only. By call id; a call with an entry has a piece on its way.
  const pieceQueues = new Map();
  // Native code reads no larger body (the largest piece of a write, and room to spare).
  const maxBodyBytes = (4 << 20) + (64 << 10);

  // `addressee`, when given, is the document an event is meant for.
  function deliver(detail, addressee) {
    if (addressee !== undefined && addressee !== documentToken) return;
    document.dispatchEvent(new CustomEvent('quorvel:reply', { detail: detail }));
  }

  function failed(call, error) {
    deliver(JSON.stringify({ id: call.id, ok: false, error: 'the call could not be sent: ' + String(error) }));
  }

  function answeredOk(text) {
    try {
      return JSON.parse(text).ok === true;
    } catch (error) {
      return false;
    }
  }

  function isPiece(call) {
    return Number.isSafeInteger(call.offset) && Number.isSafeInteger(call.total) && call.offset >= 0;
  }

  // Only bytes already in memory go out: the engine reads other kinds of body (a Blob, a
  // File, form data) from elsewhere, which native code does not take.
  function bodyProblem(body) {
    if (!(body instanceof ArrayBuffer || ArrayBuffer.isView(body))) return 'the body must be an ArrayBuffer or a typed array';
    if (body.byteLength > maxBodyBytes) return 'the body is larger than ' + maxBodyBytes + ' bytes';
    return undefined;
  }

  // Sends a piece at once, or after the pieces of its call before it.
  function sendPiece(call) {
    const queue = pieceQueues.get(call.id);
    if (queue !== undefined) {
      queue.push(call);
      return;
    }
    pieceQueues.set(call.id, []);
    sendBytes(call, function (ok) {
      const waiting = pieceQueues.get(call.id) || [];
      pieceQueues.delete(call.id);
      for (let i = 0; i < waiting.length; i++) {
        if (ok) {
          sendPiece(waiting[i]);
        } else {
          failed(waiting[i], 'an earlier piece of this write failed');
        }
      }
    });
  }

  function sendBytes(call, whenDone) {
    const done = whenDone || function () {};
    const problem = bodyProblem(call.body);
    if (problem !== undefined) {
      failed(call, problem);
      done(false);
      return;
    }
    let session;
    if (isPiece(call)) {
      if (call.offset === 0) pieceSessions.set(call.id, randomToken());
      session = pieceSessions.get(call.id);
      if (session === undefined) {
        failed(call, 'no write in pieces under this id');
        done(false);
        return;
      }
      const size = call.body && call.body.byteLength;
      if (!(size > 0) || call.offset + size >= call.total) pieceSessions.delete(call.id);
    }
    const headers = {};
    for (const name of Object.keys(call.headers || {})) {
      if (!/^quorvel-/i.test(name)) headers[name] = String(call.headers[name]);
    }
    headers['Quorvel-Key'] = key;
    headers['Quorvel-Page'] = location.href;
    headers['Quorvel-Document'] = documentToken;
    headers['Quorvel-Id'] = String(call.id);
    if (session !== undefined) {
      headers['Quorvel-Session'] = session;
      headers['Quorvel-Offset'] = String(call.offset);
      headers['Quorvel-Total'] = String(call.total);
    }
    fetch('quorvel-ipc://localhost/' + encodeURIComponent(String(call.cmd)), {
      method: 'POST',
      body: call.body,
      headers: headers,
      cache: 'no-store',
    })
      .then(function (response) {
        return response.text();
      })
      .then(function (text) {
        const ok = answeredOk(text);
        if (session !== undefined && !ok) pieceSessions.delete(call.id);
        deliver(text);
        done(ok);
      }, function (error) {
        pieceSessions.delete(call.id);
        failed(call, error);
        done(false);
      });
  }

  function dropped() {}

  document.addEventListener('quorvel:call', function (event) {
    const call = event.detail;
    if (typeof call === 'string') {
      // document.URL is the address location.href gives, without the window's access checks.
      handler.postMessage(key + '\n' + document.URL + '\n' + documentToken + '\n' + call).then(deliver, dropped);
    } else if (call && typeof call === 'object' && typeof call.id === 'number') {
      if (isPiece(call)) {
        sendPiece(call);
      } else {
        sendBytes(call);
      }
    }
  });

  // Native code sends channel events through here.
  Object.defineProperty(window, '__quorvel_deliver', { value: deliver });
})
