// Updates are driven by the program alone; no page is granted these commands.
(function () {
  'use strict';
  const bridge = window.__QUORVEL__;
  if (!bridge) return;
  Object.defineProperty(bridge, 'updater', {
    enumerable: true,
    value: Object.freeze({
      check: function (options) {
        return bridge.invoke('plugin:updater|check', options || {});
      },
    }),
  });
})();
