// The dialog namespace, and the page's alert and confirm routed to the dialog service.
(function () {
  'use strict';
  const bridge = window.__QUORVEL__;
  if (!bridge) return;

  Object.defineProperty(bridge, 'dialog', {
    enumerable: true,
    value: Object.freeze({
      open: function (options) {
        const frozen = Object.freeze(options === undefined ? {} : options);
        return bridge.invoke('plugin:dialog|open', { options: frozen });
      },
      save: function (options) {
        const frozen = Object.freeze(options === undefined ? {} : options);
        return bridge.invoke('plugin:dialog|save', { options: frozen });
      },
    }),
  });

  window.alert = function (message) {
    bridge.invoke('plugin:dialog|message', { message: String(message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return bridge
      .invoke('plugin:dialog|message', { message: String(message), buttons: 'OkCancel' })
      .then(function (answer) {
        return answer === 'Ok';
      });
  };
})();
