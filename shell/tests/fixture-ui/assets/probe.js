// Exercises the shell from inside its own page; each finding is one console line
// "PROBE <json>" that the desktop test reads from standard output.
function report(name, value) {
  console.log("PROBE " + JSON.stringify({ name, value }));
  const status = document.getElementById("status");
  if (status) status.textContent = `${name}: ${JSON.stringify(value)}`;
}
const internals = () => window.__KESTRANE_INTERNALS__;

async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, error: typeof error === "string" ? error : `non-text rejection: ${error}` };
  }
}

async function readChunks(response, onChunk) {
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return;
    if ((await onChunk(decoder.decode(value, { stream: true }), reader)) === false) return;
  }
}

// Every key chord with Ctrl that reaches the page, from the keyboard or from the menu.
const chords = [];
document.addEventListener("keydown", (event) => {
  if (!event.ctrlKey || event.key === "Control") return;
  chords.push("Ctrl+" + event.key.toLowerCase());
  report("chords", chords);
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Ways out of the origin that no user chose: each must be cancelled, the page staying put.
async function tryToLeave({ base, redirect }) {
  const response = await fetch(redirect, { headers: { Authorization: "Bearer probe-token" } });
  report("redirect", { status: response.status, body: await response.text() });

  const frame = document.createElement("iframe");
  frame.src = base + "/nav/iframe";
  document.body.append(frame);
  await sleep(300);
  const meta = document.createElement("meta");
  meta.httpEquiv = "refresh";
  meta.content = "0;url=" + base + "/nav/refresh";
  document.head.append(meta);
  await sleep(300);
  const form = document.createElement("form");
  form.method = "POST";
  form.action = base + "/nav/form";
  form.innerHTML = '<input name="secret" value="s">';
  document.body.append(form);
  form.submit();
  await sleep(300);
  location.href = base + "/nav/location?code=secret";
  await sleep(300);
  window.open(base + "/nav/window");
  // New-tab links clicked by a script, not by the user: no system browser either.
  const scripted = document.createElement("a");
  scripted.href = base + "/nav/scripted?code=secret";
  scripted.target = "_blank";
  document.body.append(scripted);
  scripted.click();
  scripted.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
  await sleep(1000);
  report("stayed", location.href);

  // The one way out: a link that the user follows (the test presses Return on it).
  const link = document.createElement("a");
  link.href = base + "/nav/clicked?code=secret";
  link.textContent = "clicked";
  document.body.append(link);
  link.focus();
  report("link-focused", document.activeElement === link);
}

async function main() {
  report("presence", window.isKestrane === true);
  report("viewport", [window.innerWidth, window.innerHeight]);
  const darkScheme = matchMedia("(prefers-color-scheme: dark)");
  report("dark", darkScheme.matches);
  darkScheme.addEventListener("change", (event) => report("dark", event.matches));
  const invoke = internals().invoke;

  report("version", await settle(invoke("plugin:app|version")));
  report("get_current", await settle(invoke("plugin:deep-link|get_current")));
  report("reveal", await settle(invoke("plugin:opener|reveal_item_in_dir", { path: "/etc/passwd" })));
  report("confirm", await settle(invoke("plugin:dialog|confirm", { message: "sure?" })));
  report("updater", await settle(invoke("plugin:updater|check")));
  report("open_file", await settle(invoke("plugin:opener|open_url", { url: "file:///etc/passwd" })));
  report("save_path_name", await settle(invoke("plugin:dialog|save_file", { fileName: "../../.profile.md", text: "x" })));

  const storage = localStorage.getItem("probe-runs");
  report("storage", storage);
  localStorage.setItem("probe-runs", String(Number(storage || 0) + 1));

  // A POST with its headers and body, through the forwarding.
  let echoStatus = 0;
  try {
    const response = await fetch("/api/echo?x=1", {
      method: "POST",
      headers: { Authorization: "Bearer probe-token", "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify({ hello: "world" }),
    });
    echoStatus = response.status;
    report("echo", { status: response.status, type: response.headers.get("content-type"), body: await response.json() });
  } catch (error) {
    report("echo", { error: String(error) });
  }

  if (echoStatus !== 200) return;

  // An error answer whose reason phrase and body are not UTF-8 reaches the page as sent.
  try {
    const response = await fetch("/api/bad-bytes");
    report("bad-bytes", { status: response.status, bytes: Array.from(new Uint8Array(await response.arrayBuffer())) });
  } catch (error) {
    report("bad-bytes", { error: String(error) });
  }

  // The service sends the second chunk only after hearing that the first one arrived.
  try {
    const response = await fetch("/api/stream");
    const chunks = [];
    await readChunks(response, async (text) => {
      chunks.push(text);
      if (chunks.length === 1) await fetch("/api/first-chunk-seen", { method: "POST" });
    });
    report("stream", chunks.join(""));
  } catch (error) {
    report("stream", { error: String(error) });
  }

  // Cancelling the page's request cancels the one to the service.
  try {
    const controller = new AbortController();
    const response = await fetch("/api/endless", { signal: controller.signal });
    await readChunks(response, () => {
      controller.abort();
      return false;
    });
    report("aborted", true);
  } catch (error) {
    report("aborted", { error: String(error) });
  }

  const listenerId = await invoke("plugin:event|listen", {
    event: "deep-link://new-url",
    target: { kind: "Any" },
    handler: internals().transformCallback((event) => report("deep-link", event.payload)),
  });
  report("listening", typeof listenerId === "number");
}

async function navigationProbe() {
  const response = await fetch("/api/nav-base");
  if (response.ok) await tryToLeave(await response.json());
}

report("loaded", true);
main()
  .then(navigationProbe)
  .catch((error) => report("failure", String(error)));
