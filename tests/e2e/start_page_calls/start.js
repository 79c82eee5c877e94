// Start script of quorvel-cloud-start-page-calls, a program for the end-to-end tests: it
// calls the bridge from the start page (a local caller), posts every outcome to the cloud,
// then runs the shipped start script (shipped-start.js), which probes the cloud and hands
// the window over to it as usual.
(function () {
  'use strict';

  const REPORT = '@CLOUD_ORIGIN@/report';
  const ANSWER_MS = 5000;

  // Granted to local callers; refused to every page; a name without the plugin prefix.
  const CALLS = [
    ['plugin:notification|is_permission_granted', {}],
    ['plugin:updater|check', {}],
    ['plugin:opener|reveal_item_in_dir', { paths: ['/tmp'] }],
    ['notification|is_permission_granted', {}],
  ];

  function outcome(command, args) {
    let call;
    try {
      call = window.__QUORVEL__.invoke(command, args);
    } catch (error) {
      return Promise.resolve({ ok: false, threw: String(error) });
    }
    const silence = new Promise(function (resolve) {
      setTimeout(resolve, ANSWER_MS, { ok: false, noAnswer: true });
    });
    return Promise.race([
      call.then(
        function (value) { return { ok: true, value: value === undefined ? null : value }; },
        function (error) { return { ok: false, error: error === undefined ? null : error }; }),
      silence,
    ]);
  }

  function runShippedStartScript() {
    const script = document.createElement('script');
    script.src = 'shipped-start.js';
    document.head.appendChild(script);
  }

  Promise.all(CALLS.map(function (call) { return outcome(call[0], call[1]); }))
    .then(function (outcomes) {
      const report = {
        kind: 'start-page-calls',
        href: location.href,
        calls: CALLS.map(function (call, i) { return [call[0], outcomes[i]]; }),
      };
      // A cross-origin POST without preflight: the cloud only has to read it, not answer the page.
      return fetch(REPORT, { method: 'POST', mode: 'no-cors', cache: 'no-store', body: JSON.stringify(report) });
    })
    .catch(function () {})
    .then(runShippedStartScript);
})();
