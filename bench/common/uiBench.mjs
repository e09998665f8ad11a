// The set-up that the benchmarks of the built UI in Chromium share: the UI's folders and modules,
// Debian's Chromium through playwright-core, a loopback stand-in service that serves the built UI
// beside the answers a benchmark gives, a Library tree of any size, a signed-in page, the first
// tree row, the page's performance marks and what the account's local store holds. Imported by
// the benchmarks; not a benchmark of its own (it has no `run`).
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { timedPage } from "./pageTiming.mjs";
import { serveStatic } from "./staticFiles.mjs";

export const ui = resolve(dirname(fileURLToPath(import.meta.url)), "../../ui");
export const dist = join(ui, "dist");
/** `require` from the UI's package: its node_modules hold playwright-core, vite and esbuild. */
export const uiRequire = createRequire(join(ui, "package.json"));
/** The Chromium the end-to-end tests use (scripts/setup installs Debian's). */
export const CHROMIUM = "/usr/bin/chromium";

/** The address of the built UI's style sheet, for a plain reference page that looks the same. */
export const uiStyleSheet = () => readFileSync(join(dist, "index.html"), "utf8").match(/href="(\/assets\/[^"]+\.css)"/)?.[1] ?? "";

/** Exits with a line naming `bench` when the built UI is missing. */
export function needBuiltUi(bench) {
  if (!existsSync(join(dist, "index.html"))) {
    console.error(`${bench}: ui/dist is missing; run make build`);
    process.exit(1);
  }
}

/** Debian's Chromium, headless, through playwright-core; `args` are added to the usual ones. */
export function launchChromium(args = []) {
  const { chromium } = uiRequire("playwright-core");
  return chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox", "--disable-gpu", ...args] });
}

/** Writes a JSON answer (`body` is its text); true, as a stand-in's `answer` returns for a path it answered. */
export const json = (response, status, body) => {
  response.writeHead(status, { "Content-Type": "application/json" });
  response.end(body);
  return true;
};

/** Writes an HTML answer; true, as json() does. */
export const html = (response, body) => {
  response.writeHead(200, { "Content-Type": "text/html" });
  response.end(body);
  return true;
};

/**
 * A stand-in service on a free loopback port: `answer(request, response, path)` answers the paths it
 * knows and returns true; every other path is a file of the built UI (index.html for a route).
 * Resolves with { origin, close }.
 */
export async function standInService(answer) {
  const server = createServer((request, response) => {
    const path = new URL(request.url, "http://bench").pathname;
    if (answer(request, response, path) !== true) serveStatic(response, dist, path);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

/** A tree answer of `count` topics: a few topics at the root, then folders of 100 topics each. */
export function libraryTree(count) {
  const roots = [];
  let id = 1;
  for (let t = 0; t < Math.min(5, count); t++) roots.push({ id: id++, name: `Loose topic ${t}`, icon: "topic" });
  for (let left = count - roots.length, f = 0; left > 0; f++) {
    const children = [];
    for (let t = 0; t < Math.min(100, left); t++) children.push({ id: id++, name: `Topic ${f}.${t} on a subject of ordinary length`, icon: "topic" });
    left -= children.length;
    roots.push({ id: id++, name: `Folder ${f}`, icon: "folder", children });
  }
  return { roots };
}

/** The page's first row of the Library tree. */
export const FIRST_TREE_ROW = "[role=tree] [role=treeitem]";

/** The epoch time (ms) of the first frame at which the page shows a tree row (NaN after two minutes). */
export const firstTreeRow = (page) => page.evaluate((row) => window.when(() => document.querySelector(row) !== null), FIRST_TREE_ROW);

/**
 * A page of its own window with the timing instrument (pageTiming.mjs), signed in before any
 * document loads: as `user` (a record with an id, so that the account has a local store) with
 * `token` when given, else as the instrument's stand-in user.
 */
export async function signedInPage(browser, { user, token } = {}, options = {}) {
  const page = await timedPage(browser, options.viewport, options.throttle);
  if (user || token) {
    await page.addInitScript(
      ([u, t]) => {
        if (u) localStorage.setItem("user", JSON.stringify(u));
        if (t) localStorage.setItem("token", t);
      },
      [user ?? null, token ?? null],
    );
  }
  return page;
}

/**
 * The epoch time and detail of the page's latest performance mark `name`, once it is there (time
 * NaN after two minutes).
 */
export const markTime = (page, name) =>
  page.evaluate(
    (mark) =>
      new Promise((done) => {
        const until = performance.now() + 120_000;
        const poll = () => {
          const entry = performance.getEntriesByName(mark).at(-1);
          if (entry) done({ at: performance.timeOrigin + entry.startTime, detail: entry.detail });
          else if (performance.now() > until) done({ at: NaN, detail: null });
          else setTimeout(poll, 20);
        };
        poll();
      }),
    name,
  );

/** The records of `table` in the account's local store, read in the page; 0 when it has none. */
export const storedCount = (page, account, table) =>
  page.evaluate(
    ([name, table]) =>
      new Promise((done) => {
        const open = indexedDB.open(name);
        open.onupgradeneeded = () => open.transaction.abort();
        open.onerror = () => done(0);
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains(table)) return done((db.close(), 0));
          const count = db.transaction(table).objectStore(table).count();
          count.onsuccess = () => done((db.close(), count.result));
        };
      }),
    [`kestrane-account:${account}`, table],
  );

/**
 * Waits, checking every `every` ms, until `check()` resolves true; throws naming `what` (a text, or
 * a function that says it then) after `ms`.
 */
export async function waitUntil(check, what, ms = 120_000, every = 200) {
  for (const until = Date.now() + ms; !(await check()); ) {
    if (Date.now() > until) throw new Error(`timed out after ${ms / 1000} s waiting for ${typeof what === "function" ? await what() : what}`);
    await new Promise((done) => setTimeout(done, every));
  }
}
