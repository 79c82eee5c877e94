(function () {
  'use strict';
  const bridge = window.__QUORVEL__;
  if (!bridge) return;
  Object.defineProperty(bridge, 'dialog', { enumerable: true, value: Object.freeze({}) });
})();
