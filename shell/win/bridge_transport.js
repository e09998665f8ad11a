// Run before the shared bridge script (the shell fills in __KESTRANE_APP_ORIGIN__) in every document of the shell's origin: WebView2's
// message channel in the form that script talks to (a handler whose postMessage returns a
// promise of the native answer).
(() => {
  const channel = window.chrome && window.chrome.webview;
  if (!channel || window.location.origin !== __KESTRANE_APP_ORIGIN__ || window.webkit) return;
  const pending = new Map();
  let nextId = 1;
  channel.addEventListener("message", (event) => {
    const answer = event.data;
    if (!answer || typeof answer.kestraneReply !== "number") return;
    const waiting = pending.get(answer.kestraneReply);
    if (!waiting) return;
    pending.delete(answer.kestraneReply);
    if (answer.ok) waiting.resolve(answer.value);
    else waiting.reject(new Error(String(answer.error)));
  });
  const kestrane = Object.freeze({
    postMessage: (message) =>
      new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        channel.postMessage({ kestrane: id, message: String(message) });
      }),
  });
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers: Object.freeze({ kestrane }) }),
  });
})();
