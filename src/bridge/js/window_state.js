// Window placement is saved by the program alone; no page is granted these commands.
(function () {
  'use strict';
  const bridge = window.__QUORVEL__;
  if (!bridge) return;
  Object.defineProperty(bridge, 'windowState', {
    enumerable: true,
    value: Object.freeze({
      saveWindowState: function (flags) {
        return bridge.invoke('plugin:window-state|save_window_state', { flags: flags });
      },
      restoreStateCurrent: function (flags) {
        return bridge.invoke('plugin:window-state|restore_state', { label: 'main', flags: flags });
      },
    }),
  });
})();
