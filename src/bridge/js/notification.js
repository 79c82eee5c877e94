// window.Notification through the notification service, and the notification namespace.
(function () {
  'use strict';
  const bridge = window.__QUORVEL__;
  if (!bridge) return;

  let permission = 'default';
  // Granted without a prompt from the page's second task on: its first scripts see "default".
  setTimeout(function () {
    permission = 'granted';
  }, 0);

  function Notification(title, options) {
    const record = options || {};
    record.title = title;
    Object.freeze(record);
    bridge.invoke('plugin:notification|notify', { options: record }).catch(function () {});
  }
  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get: function () {
      return permission;
    },
    set: function () {
      throw new Error('Readonly property');
    },
  });
  Notification.requestPermission = function () {
    return bridge.invoke('plugin:notification|request_permission').then(function (answer) {
      permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
      return permission;
    });
  };
  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });

  function send(cmd, args) {
    return bridge.invoke('plugin:notification|' + cmd, args);
  }

  Object.defineProperty(bridge, 'notification', {
    enumerable: true,
    value: Object.freeze({
      sendNotification: function (options) {
        if (typeof options === 'string') new window.Notification(options);
        else new window.Notification(options.title, options);
      },
      requestPermission: function () {
        return window.Notification.requestPermission();
      },
      isPermissionGranted: function () {
        if (window.Notification.permission !== 'default') {
          return Promise.resolve(window.Notification.permission === 'granted');
        }
        return send('is_permission_granted');
      },
      onAction: function (handler) {
        const channel = bridge.channel(handler);
        return send('register_listener', { event: 'actionPerformed', handler: channel }).then(function () {
          return {
            unregister: function () {
              channel.close();
              return send('remove_listener', { event: 'actionPerformed', channelId: channel.id });
            },
          };
        });
      },
      registerActionTypes: function (types) {
        return send('register_action_types', { types: types });
      },
      removeActive: function (notifications) {
        return send('remove_active', { notifications: notifications });
      },
      removeAllActive: function () {
        return send('remove_active');
      },
      active: function () { return send('get_active'); },
      pending: function () { return send('get_pending'); },
      cancel: function (notifications) { return send('cancel', { notifications: notifications }); },
      cancelAll: function () { return send('cancel'); },
      channels: function () { return send('list_channels'); },
      createChannel: function (channel) { return send('create_channel', channel); },
      removeChannel: function (id) { return send('delete_channel', { id: id }); },
    }),
  });
})();
