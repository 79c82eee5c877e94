// Runs in the program's isolated script world of the top frame: invisible to page
// scripts and not bound by the page's content security policy. It alone holds the
// key of this run and the handler that reaches native code.
(function (key) {
  'use strict';
  const handler = window.webkit.messageHandlers.quorvel;

  function deliver(detail) {
    document.dispatchEvent(new CustomEvent('quorvel:reply', { detail: detail }));
  }

  document.addEventListener('quorvel:call', function (event) {
    const call = event.detail;
    if (typeof call !== 'string') return;
    handler.postMessage(key + '\n' + location.href + '\n' + call).then(deliver, function () {});
  });

  // Native code sends channel events through here.
  Object.defineProperty(window, '__quorvel_deliver', { value: deliver });
})
