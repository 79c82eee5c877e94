// The opener namespace, and the click handler that sends links meant for a new
// window to the system's default programs.
(function () {
  'use strict';
  const bridge = window.__QUORVEL__;
  if (!bridge) return;

  function record(fields) {
    const out = {};
    for (const name of Object.keys(fields)) {
      if (fields[name] !== undefined) out[name] = fields[name];
    }
    return out;
  }

  Object.defineProperty(bridge, 'opener', {
    enumerable: true,
    value: Object.freeze({
      openUrl: function (url, program) {
        return bridge.invoke('plugin:opener|open_url', record({ url: url, with: program }));
      },
      openPath: function (path, program) {
        return bridge.invoke('plugin:opener|open_path', record({ path: path, with: program }));
      },
      revealItemInDir: function (paths) {
        return bridge.invoke('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(paths) ? paths : [paths] });
      },
    }),
  });

  function linkTarget(link) {
    if (link.hasAttribute('target')) return link.getAttribute('target');
    const base = link.ownerDocument.querySelector('base[target]');
    return base ? base.getAttribute('target') : null;
  }

  function linkAddress(link) {
    const href = link.href;
    if (typeof href === 'string') return href;
    if (href && typeof href.baseVal === 'string' && href.baseVal !== '') {
      try {
        return new URL(href.baseVal, link.baseURI).href;
      } catch (error) {
        return '';
      }
    }
    return '';
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find(function (node) {
      return node instanceof Node && typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A';
    });
    if (!link) return;
    const address = linkAddress(link);
    if (!address) return;
    if (linkTarget(link) !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(address);
    } catch (error) {
      return;
    }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', { url: address }).catch(function () {});
  });
})();
