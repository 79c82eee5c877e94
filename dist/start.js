// Checks that the cloud answers, then hands the window over to it.
(function () {
  'use strict';

  const CLOUD = '@CLOUD_ORIGIN@/';
  const TIMEOUT_MS = 12000;

  const msg = document.getElementById('msg');
  const retry = document.getElementById('retry');

  function showOffline() {
    msg.textContent = 'Cannot reach Quorvel Cloud. Check your internet connection.';
    retry.hidden = false;
    retry.focus();
  }

  // Each attempt acts on its own outcome alone; a later attempt does not cancel it.
  function go() {
    msg.textContent = 'Connecting\u2026';
    retry.hidden = true;

    let done = false;
    const timer = setTimeout(function () {
      if (done) return;
      done = true;
      showOffline();
    }, TIMEOUT_MS);

    // Any answer at all, whatever its status, means the cloud is reachable.
    fetch(CLOUD + 'healthz', { method: 'GET', cache: 'no-store', mode: 'no-cors' }).then(
      function () {
        if (done) return;
        done = true;
        clearTimeout(timer);
        location.replace(CLOUD);
      },
      function () {
        if (done) return;
        done = true;
        clearTimeout(timer);
        showOffline();
      }
    );
  }

  // The program opens the page with this mark when the window's content kept stopping: the
  // page then waits for the user instead of trying again by itself.
  function showStopped() {
    msg.textContent = 'Quorvel Cloud stopped unexpectedly.';
    retry.hidden = false;
    retry.focus();
  }

  retry.addEventListener('click', go);
  window.addEventListener('online', go);
  if (location.hash === '#stopped') {
    showStopped();
  } else {
    go();
  }
})();
