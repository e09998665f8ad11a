// Run before the shared bridge script (the shell fills in __KESTRANE_APP_ORIGIN__) in every document of the shell's origin: WebView2's
// message channel in the form that script talks to (a handler whose postMessage returns a
// promise of the native answer), and a topic's live update stream carried over the same
// channel: the runtime must never wait on a stream, so the shell reads it and posts its parts.
(() => {
  const channel = window.chrome && window.chrome.webview;
  if (!channel || window.location.origin !== __KESTRANE_APP_ORIGIN__ || window.webkit) return;
  const pending = new Map();
  const streams = new Map();
  let nextId = 1;
  const decode = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const onStream = (answer) => {
    const stream = streams.get(answer.kestraneStream);
    if (!stream) return;
    if (typeof answer.status === "number" && !stream.body) {
      const body = new ReadableStream({
        start: (controller) => {
          stream.body = controller;
        },
        cancel: () => stream.stop(),
      });
      let response;
      try {
        response = new Response(body, {
          status: answer.status,
          statusText: String(answer.reason || ""),
          headers: answer.headers || {},
        });
      } catch (error) {
        stream.stop();
        stream.reject(error);
        return;
      }
      stream.resolve(response);
    } else if (typeof answer.chunk === "string" && stream.body) {
      stream.body.enqueue(decode(answer.chunk));
    } else if (answer.end === true || typeof answer.error === "string") {
      streams.delete(answer.kestraneStream);
      // A broken stream fails its reader: a cut-off answer never reads as complete.
      const error = new TypeError(String(answer.error || ""));
      if (!stream.body) stream.reject(error);
      else if (answer.end === true) stream.body.close();
      else stream.body.error(error);
    }
  };
  channel.addEventListener("message", (event) => {
    const answer = event.data;
    if (!answer) return;
    if (typeof answer.kestraneStream === "number") return onStream(answer);
    if (typeof answer.kestraneReply !== "number") return;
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

  const live = /^\/api\/topics\/[^/]+\/updates$/;
  const pageFetch = window.fetch.bind(window);
  const streamed = (url, init) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      const signal = init && init.signal;
      const stream = { resolve, reject, body: null };
      const abort = () => {
        const error = new DOMException("The stream was stopped", "AbortError");
        if (!streams.has(id)) return;
        stream.stop();
        if (stream.body) stream.body.error(error);
        else reject(error);
      };
      stream.stop = () => {
        if (!streams.delete(id)) return;
        channel.postMessage({ kestraneStream: id, cancel: true });
        if (signal) signal.removeEventListener("abort", abort);
      };
      if (signal && signal.aborted) {
        reject(new DOMException("The stream was stopped", "AbortError"));
        return;
      }
      streams.set(id, stream);
      if (signal) signal.addEventListener("abort", abort);
      const headers = {};
      new Headers((init && init.headers) || {}).forEach((value, name) => {
        headers[name] = value;
      });
      channel.postMessage({ kestraneStream: id, uri: url.href, headers });
    });
  window.fetch = (input, init) => {
    const request = typeof input === "string" || input instanceof URL ? null : input;
    const url = new URL(request ? request.url : String(input), window.location.href);
    const method = ((init && init.method) || (request && request.method) || "GET").toUpperCase();
    if (!request && url.origin === window.location.origin && method === "GET" && live.test(url.pathname))
      return streamed(url, init);
    return pageFetch(input, init);
  };
})();
