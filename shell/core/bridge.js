// Injected at document start into the shell's own origin: the page's door to native commands.
(() => {
  if (window.__KESTRANE_INTERNALS__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kestrane;
  if (!handler) return;

  const callbacks = new Map();
  let nextCallback = 1;
  // event name -> Map(event id -> callback id)
  const eventListeners = new Map();

  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(data);
  }

  async function invoke(cmd, args = {}, options = {}) {
    let reply;
    try {
      reply = await handler.postMessage(JSON.stringify({ cmd, args: args ?? {}, options: options ?? {} }));
    } catch (e) {
      throw e && typeof e.message === "string" ? e.message : String(e);
    }
    const result = JSON.parse(reply);
    if (cmd === "plugin:event|listen" && typeof result === "number") {
      if (!eventListeners.has(args.event)) eventListeners.set(args.event, new Map());
      eventListeners.get(args.event).set(result, args.handler);
    }
    return result;
  }

  function unregisterListener(event, eventId) {
    const listeners = eventListeners.get(event);
    if (!listeners) return;
    const callback = listeners.get(eventId);
    listeners.delete(eventId);
    if (callback !== undefined) unregisterCallback(callback);
  }

  // Called by the shell for each listener that hears an event.
  function dispatchEvent(message) {
    const listeners = eventListeners.get(message.event);
    const callback = listeners && listeners.get(message.id);
    if (callback !== undefined) runCallback(callback, message);
  }

  Object.defineProperty(window, "__KESTRANE_INTERNALS__", {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, runCallback, dispatchEvent }),
  });
  Object.defineProperty(window, "__KESTRANE_EVENT_INTERNALS__", {
    value: Object.freeze({ unregisterListener }),
  });
  Object.defineProperty(window, "isKestrane", { value: true });

  // Filled in by the shell: the protocols that the system's handlers open (web, mail, phone).
  const externalProtocols = __KESTRANE_EXTERNAL_SCHEMES__;
  function isExternal(href) {
    try {
      return externalProtocols.includes(new URL(href).protocol);
    } catch {
      return false;
    }
  }

  function linkOf(event) {
    const path = event.composedPath ? event.composedPath() : [];
    for (const el of path) if (el instanceof HTMLAnchorElement) return el;
    return event.target instanceof Element ? event.target.closest("a") : null;
  }

  // System shell: new-tab links to the web, mail and phone open in the system's handlers.
  // Only a click of the user's own (not `a.click()` or a dispatched event) opens anything.
  document.addEventListener("click", (event) => {
    if (!event.isTrusted) return;
    const a = linkOf(event);
    if (!a || a.target !== "_blank" || !isExternal(a.href)) return;
    event.preventDefault();
    invoke("plugin:shell|open", { path: a.href }).catch((e) => console.error(e));
  });

  // URL opener: the same for Ctrl/Shift-clicks and new-tab links not handled above.
  document.addEventListener("click", (event) => {
    if (!event.isTrusted || event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const a = linkOf(event);
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    if (!isExternal(a.href)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: new URL(a.href).href }).catch((e) => console.error(e));
  });

  window.alert = (message) => {
    invoke("plugin:dialog|message", { message: String(message ?? "") }).catch((e) => console.error(e));
  };
  window.confirm = (message) => invoke("plugin:dialog|confirm", { message: String(message ?? "") });
})();
