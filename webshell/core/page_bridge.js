// The page's side of the bridge, injected at document start into the top
// frame of our own pages (see bridge.h for the API it offers). The program
// embeds this file as it is; the page suites inject the same file.
(function () {
  'use strict';
  if (window.__TM__) return;
  var mh = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tmBridge;
  if (!mh) return;
  var post = mh.postMessage.bind(mh);
  var listeners = new Map();
  function invoke(cmd, args) {
    var msg;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      var u8 = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      msg = { cmd: String(cmd), bytes: Array.from(u8) };
    } else {
      msg = { cmd: String(cmd), args: args === undefined ? {} : args };
    }
    var text;
    try { text = JSON.stringify(msg); } catch (e) {
      return Promise.reject(Object.freeze({ message: String(e), kind: 'invalid' }));
    }
    return post(text).then(function (reply) {
      var r = JSON.parse(reply);
      if (r.ok) return r.value;
      // The failure as the program wrote it; the page reads it in one place.
      var f = r.failure;
      if (!f || typeof f !== 'object' || typeof f.message !== 'string') f = { message: String(reply), kind: 'other' };
      throw Object.freeze(f);
    }, function (e) { throw Object.freeze({ message: String(e && e.message || e), kind: 'other' }); });
  }
  function listen(event, handler) {
    var key = String(event);
    if (!listeners.has(key)) listeners.set(key, new Set());
    var entry = function (payload, name) { handler(payload, name); };
    listeners.get(key).add(entry);
    return function () { var s = listeners.get(key); if (s) s.delete(entry); };
  }
  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  }
  function dispatch(event, payloadText) {
    var s = listeners.get(event);
    if (!s) return;
    var payload = JSON.parse(payloadText);
    Array.from(s).forEach(function (h) {
      try { h(payload, event); } catch (e) { console.error(e); }
    });
  }
  var api = Object.freeze({ invoke: invoke, listen: listen, emit: emit, _dispatch: dispatch });
  Object.defineProperty(window, '__TM__', { value: api, writable: false, configurable: false });
})();
