// The page side of the desktop shell. Injected before any page script runs, it defines the two
// globals the front end talks to: __TAVRO_SHELL_INTERNALS__ (raw calls, file URLs, event
// delivery) and __TAVRO_SHELL__ (events, window, app). One source serves both transports; the
// transport sets __TAVRO_SHELL_TRANSPORT__ to "webkit" or "http" before this script.
(function () {
  'use strict';
  if (window.__TAVRO_SHELL_INTERNALS__) return;
  var transport = window.__TAVRO_SHELL_TRANSPORT__ || 'webkit';
  var nextId = 1;
  var pending = new Map();
  var listeners = new Map(); // event name -> Map(listener id -> handler)
  var nextListenerId = 1;

  function settle(envelope) {
    if (envelope && envelope.ok) return envelope.value;
    throw envelope ? envelope.error : 'No answer from the shell';
  }

  function toBase64(bytes) {
    var view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    var s = '';
    for (var i = 0; i < view.length; i++) s += String.fromCharCode(view[i]);
    return btoa(s);
  }

  function message(cmd, args) {
    var msg = { cmd: String(cmd) };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) msg.bytes = toBase64(args);
    else msg.payload = args === undefined || args === null ? {} : args;
    return msg;
  }

  // A UTF-16 surrogate without its partner: JSON text holding one is not well-formed, and the back
  // end could not read the call at all.
  var LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/;

  // The message as JSON text; throws (failing the call at once) when a text or a key of it holds a
  // lone surrogate.
  function encode(msg) {
    return JSON.stringify(msg, function (key, value) {
      if (LONE_SURROGATE.test(key) || (typeof value === 'string' && LONE_SURROGATE.test(value)))
        throw new Error('invalid call: its text holds a lone surrogate, which cannot be sent');
      return value;
    });
  }

  // Transport: WebKit script message handler with reply.
  function sendWebkit(msg) {
    return window.webkit.messageHandlers.ipc.postMessage(encode(msg)).then(function (reply) {
      return settle(JSON.parse(reply));
    });
  }

  // Transport: loopback WebSocket of the test shell (same origin; the token travels as a cookie).
  var socket = null;
  var queue = [];
  function connect() {
    var scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/__ipc');
    socket.onopen = function () {
      var q = queue;
      queue = [];
      q.forEach(function (m) { socket.send(m); });
    };
    socket.onmessage = function (e) {
      var data = JSON.parse(e.data);
      if (data.event !== undefined) {
        deliverEvent(data.event, data.payload);
        return;
      }
      var p = pending.get(data.id);
      if (!p) return;
      pending.delete(data.id);
      if (data.ok) p.resolve(data.value);
      else p.reject(data.error);
    };
    socket.onclose = function () {
      pending.forEach(function (p) { p.reject('Connection to the back end was lost'); });
      pending.clear();
    };
  }
  function sendHttp(msg) {
    // The id goes first, so that the back end can answer under it even a call it cannot read whole.
    var framed = { id: nextId++ };
    Object.keys(msg).forEach(function (k) { framed[k] = msg[k]; });
    var text = encode(framed);
    return new Promise(function (resolve, reject) {
      pending.set(framed.id, { resolve: resolve, reject: reject });
      if (!socket) connect();
      if (socket.readyState === 1) socket.send(text);
      else if (socket.readyState === 0) queue.push(text);
      else {
        pending.delete(framed.id);
        reject('Connection to the back end was lost');
      }
    });
  }

  // Calls sent and not yet answered, and who waits for there to be none.
  var callsOut = 0;
  var settledWaiters = [];
  function callEnded() {
    if (--callsOut > 0) return;
    var waiters = settledWaiters;
    settledWaiters = [];
    waiters.forEach(function (resolve) { resolve(); });
  }

  function invoke(cmd, args) {
    var call;
    try {
      var msg = message(cmd, args);
      call = transport === 'http' ? sendHttp(msg) : sendWebkit(msg);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    callsOut++;
    call.then(callEnded, callEnded);
    return call;
  }

  // Resolves once no call is waiting for its answer (at once when none is). Work that would hold
  // the page's thread (loading the rest of its scripts, say) can wait for it, so that the answers
  // to the page's first calls are not held up behind that work.
  function settled() {
    if (callsOut === 0) return Promise.resolve();
    return new Promise(function (resolve) { settledWaiters.push(resolve); });
  }

  function deliverEvent(name, payload) {
    var handlers = listeners.get(name);
    if (!handlers) return;
    Array.from(handlers.entries()).forEach(function (entry) {
      try {
        entry[1]({ event: name, id: entry[0], payload: payload });
      } catch (e) {
        console.error(e);
      }
    });
  }

  function convertFileSrc(path, protocol) {
    if (typeof path !== 'string' || path === '') throw new Error('Cannot convert an empty path to a URL');
    var encoded = encodeURIComponent(path);
    if (transport === 'http') return location.origin + '/__asset/' + encoded;
    return (protocol || 'asset') + '://localhost/' + encoded;
  }

  function listen(name, handler) {
    var id = nextListenerId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    var unlisten = function () {
      var m = listeners.get(name);
      if (m) m.delete(id);
      invoke('plugin:event|unlisten', { event: name, eventId: id }).catch(function () {});
    };
    return invoke('plugin:event|listen', { event: name }).then(function () { return unlisten; }, function (e) {
      listeners.get(name).delete(id);
      throw e;
    });
  }

  // The updater: check answers the offered update's facts (with its id) or null; the download and
  // install reports "Started", "Progress" and "Finished" through an event named for this call.
  var nextProgressId = 1;
  function downloadAndInstall(rid, onEvent) {
    var name = 'updater-progress-' + nextProgressId++;
    return listen(name, function (e) {
      if (typeof onEvent === 'function') onEvent(e.payload);
    }).then(function (unlisten) {
      return invoke('plugin:updater|download_and_install', { rid: rid, onEvent: name }).then(
        function (value) { unlisten(); return value; },
        function (error) { unlisten(); throw error; });
    });
  }

  function windowCall(cmd) {
    return function () { return invoke('plugin:window|' + cmd, { label: 'main' }); };
  }

  Object.defineProperty(window, '__TAVRO_SHELL_INTERNALS__', {
    value: Object.freeze({ invoke: invoke, settled: settled, convertFileSrc: convertFileSrc, onEvent: deliverEvent, transport: transport }),
    writable: false,
    configurable: false,
  });
  Object.defineProperty(window, '__TAVRO_SHELL__', {
    value: Object.freeze({
      invoke: invoke,
      convertFileSrc: convertFileSrc,
      event: Object.freeze({
        listen: listen,
        emit: function (name, payload) { return invoke('plugin:event|emit', { event: name, payload: payload }); },
      }),
      window: Object.freeze({
        minimize: windowCall('minimize'),
        maximize: windowCall('maximize'),
        unmaximize: windowCall('unmaximize'),
        toggleMaximize: windowCall('internal_toggle_maximize'),
        isMaximized: windowCall('is_maximized'),
        close: windowCall('close'),
        startDragging: windowCall('start_dragging'),
      }),
      app: Object.freeze({
        getVersion: function () { return invoke('plugin:app|version'); },
        getName: function () { return invoke('plugin:app|name'); },
      }),
      updater: Object.freeze({
        check: function () { return invoke('plugin:updater|check', {}); },
        configured: function () { return invoke('plugin:updater|configured', {}); },
        downloadAndInstall: downloadAndInstall,
      }),
    }),
    writable: false,
    configurable: false,
  });

  // alert and confirm become the shell's native dialogs.
  window.alert = function (text) { invoke('plugin:dialog|message', { message: String(text) }); };
  window.confirm = function (text) { return invoke('plugin:dialog|confirm', { message: String(text) }); };

  // Links that ask for a new window open in the system's browser.
  document.addEventListener('click', function (e) {
    var el = e.target;
    while (el && el.tagName !== 'A') el = el.parentElement;
    if (!el || el.target !== '_blank') return;
    var href = el.href || '';
    if (/^(https?:\/\/|mailto:|tel:)/.test(href)) {
      e.preventDefault();
      invoke('plugin:shell|open', { path: href });
    }
  }, true);
})();
