#pragma once
// The script the shell puts into each of its pages before the page's own
// scripts run: the page's door to the backend, window.__BROVASK_BRIDGE__.
//   invoke(command, args)  -> Promise of the answer; rejects with the error text
//   listen(event, handler) -> Promise of an unlisten function; the handler
//                             gets {event, id, payload}
//   convertFileSrc(path)   -> the asset: address of a local file
// Events arrive through deliver(event, payloadText), which the shell calls.
#include <string_view>

namespace brovask {

inline constexpr std::string_view kBridgeScript = R"js((() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brovask;
  const listeners = new Map();

  async function invoke(cmd, args) {
    if (!channel) throw 'the backend is not reachable from this page';
    let answer;
    try {
      answer = await channel.postMessage({ cmd: String(cmd), args: JSON.stringify(args ?? {}) });
    } catch (e) {
      throw (typeof e === 'string') ? e : (e && e.message) ? e.message : String(e);
    }
    return JSON.parse(answer);
  }

  function deliver(event, payloadText) {
    const payload = JSON.parse(payloadText);
    for (const [id, l] of listeners) {
      if (l.event !== event) continue;
      try { l.handler({ event, id, payload }); } catch (e) { console.error(e); }
    }
  }

  async function unlisten(event, id) {
    if (!listeners.delete(id)) return;
    await invoke('plugin:event|unlisten', { event, eventId: id });
  }

  async function listen(event, handler) {
    const id = await invoke('plugin:event|listen', { event });
    listeners.set(id, { event, handler });
    return () => unlisten(event, id);
  }

  function convertFileSrc(path) {
    const absolute = String(path).replace(/\\/g, '/');
    return 'asset://localhost' + (absolute.startsWith('/') ? '' : '/') +
      absolute.split('/').map(encodeURIComponent).join('/');
  }

  Object.defineProperty(window, '__BROVASK_BRIDGE__', {
    value: Object.freeze({ invoke, listen, unlisten, deliver, convertFileSrc }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)js";

}  // namespace brovask
