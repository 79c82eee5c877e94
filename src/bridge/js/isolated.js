// Runs in the program's isolated script world of the top frame: invisible to page
// scripts and not bound by the page's content security policy. It alone holds the
// key of this run and the ways to reach native code.
(function (key) {
  'use strict';
  const handler = window.webkit.messageHandlers.quorvel;
  // Names this document, so that what it opens is its own.
  const documentToken = Array.from(crypto.getRandomValues(new Uint32Array(4)), function (n) {
    return n.toString(16);
  }).join('');

  // `addressee`, when given, is the document an event is meant for.
  function deliver(detail, addressee) {
    if (addressee !== undefined && addressee !== documentToken) return;
    document.dispatchEvent(new CustomEvent('quorvel:reply', { detail: detail }));
  }

  function sendBytes(call) {
    const headers = {};
    for (const name of Object.keys(call.headers || {})) {
      if (!/^quorvel-/i.test(name)) headers[name] = String(call.headers[name]);
    }
    headers['Quorvel-Key'] = key;
    headers['Quorvel-Page'] = location.href;
    headers['Quorvel-Document'] = documentToken;
    headers['Quorvel-Id'] = String(call.id);
    fetch('quorvel-ipc://localhost/' + encodeURIComponent(String(call.cmd)), {
      method: 'POST',
      body: call.body,
      headers: headers,
      cache: 'no-store',
    })
      .then(function (response) {
        return response.text();
      })
      .then(deliver, function (error) {
        deliver(JSON.stringify({ id: call.id, ok: false, error: 'the call could not be sent: ' + String(error) }));
      });
  }

  function dropped() {}

  document.addEventListener('quorvel:call', function (event) {
    const call = event.detail;
    if (typeof call === 'string') {
      // document.URL is the address location.href gives, without the window's access checks.
      handler.postMessage(key + '\n' + document.URL + '\n' + documentToken + '\n' + call).then(deliver, dropped);
    } else if (call && typeof call === 'object' && typeof call.id === 'number') {
      sendBytes(call);
    }
  });

  // Native code sends channel events through here.
  Object.defineProperty(window, '__quorvel_deliver', { value: deliver });
})
