(function () {
  'use strict';
  const bridge = window.__QUORVEL__;
  if (!bridge) return;
  Object.defineProperty(bridge, 'notification', { enumerable: true, value: Object.freeze({}) });
})();
