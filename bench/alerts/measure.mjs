// Builds the benchmark page with the UI's own Vite, serves it and 200 topics of 200 items (each
// answer brings a few new items) on 127.0.0.1, and measures in Debian's Chromium with a trace of
// the page's main thread. Exits 1 when a goal is missed.
import { mkdtemp, rm } from "node:fs/promises";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { serveStatic } from "../common/staticFiles.mjs";
import { launchChromium } from "../common/uiBench.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, "../../ui");
const require = createRequire(join(ui, "package.json"));
const { build } = await import(require.resolve("vite"));

const TOPICS = 200;
const ITEMS = 200;
const NEW_PER_CHECK = 3;
const REPEATS = Number(process.env.BENCH_REPEATS ?? 5);
const GOALS = { longestTaskMs: 50 };

const out = await mkdtemp(join(tmpdir(), "kestrane-bench-alerts-"));
await build({ root: here, logLevel: "warn", configFile: false, build: { outDir: out, emptyOutDir: true, modulePreload: { polyfill: false } } });

// Each answer of a topic is its feed of ITEMS items, newest first; every answer adds NEW_PER_CHECK.
const served = new Map();
function topicAnswer(id) {
  const round = served.get(id) ?? 0;
  served.set(id, round + 1);
  const newest = round * NEW_PER_CHECK + ITEMS;
  const news = Array.from({ length: ITEMS }, (_, i) => {
    const n = newest - i;
    return {
      id: n,
      time: "09:41",
      title: `Item ${n} of topic ${id}: a headline of the usual length about what happened`,
      summary: "A two-line summary of the article, as the agent writes it for the aggregated feed of the topic.",
      sources: [{ url: `https://news${n % 17}.example.com/2026/12/topic-${id}/article-${n}?ref=kestrane`, domain: `news${n % 17}.example.com` }],
      tags: [{ label: "Markets", color: "blue" }],
    };
  });
  return JSON.stringify({ id: Number(id), name: `Topic ${id}`, status: { active: true, label: "Monitoring" }, insights: 3, lastScan: "Just now", executiveSummary: { text: "", points: [] }, news });
}

const server = createServer((request, response) => {
  const pathname = new URL(request.url, "http://x").pathname;
  const topic = /^\/api\/topics\/(\d+)$/.exec(pathname);
  if (topic) return response.writeHead(200, { "Content-Type": "application/json" }).end(topicAnswer(topic[1]));
  serveStatic(response, out, pathname, pathname === "/" ? "index.html" : null);
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const url = `http://127.0.0.1:${server.address().port}/`;

const load = () => loadavg().map((v) => v.toFixed(2)).join(" ");
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const browser = await launchChromium(["--js-flags=--expose-gc", "--enable-precise-memory-info"]);

/** Runs `action` in the page under a trace: the main thread's busy time and its longest task (ms). */
async function traced(page, action, arg) {
  await browser.startTracing(page, { categories: ["toplevel", "devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing"] });
  await page.evaluate(() => performance.mark("bench-start"));
  const result = await page.evaluate(action, arg);
  await page.evaluate(() => performance.mark("bench-end"));
  const trace = JSON.parse((await browser.stopTracing()).toString());
  const events = trace.traceEvents ?? trace;
  const mark = (name) => events.find((e) => e.name === name);
  const start = mark("bench-start");
  const end = mark("bench-end");
  const tasks = events.filter((e) => e.name === "RunTask" && e.ph === "X" && e.pid === start.pid && e.tid === start.tid && e.ts >= start.ts && e.ts <= end.ts);
  const busy = tasks.reduce((sum, e) => sum + (e.dur ?? 0), 0) / 1000;
  const longest = Math.max(0, ...tasks.map((e) => (e.dur ?? 0) / 1000));
  return { busy, longest, wall: (end.ts - start.ts) / 1000, result };
}

const missed = [];
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => "check" in window);
  const loadBefore = load();

  const heap = () => page.evaluate(() => (gc(), performance.memory.usedJSHeapSize));
  const heapBefore = await heap();
  const seenKeys = await page.evaluate((n) => window.watchAll(n), TOPICS);
  const heapWatched = await heap();

  const checks = [];
  const references = [];
  for (let i = 0; i < REPEATS + 1; i++) {
    const check = await traced(page, () => window.check());
    const reference = await traced(page, (n) => window.reference(n), TOPICS);
    if (i === 0) continue; // warm-up
    checks.push(check);
    references.push(reference);
  }
  const stored = await page.evaluate(() => window.storedSize());
  const heapAfter = await heap();

  const row = (name, runs) => {
    const busy = median(runs.map((r) => r.busy));
    const longest = Math.max(...runs.map((r) => r.longest));
    const wall = median(runs.map((r) => r.wall));
    console.log(`  ${name.padEnd(34)} ${busy.toFixed(1).padStart(8)} ms busy ${longest.toFixed(1).padStart(7)} ms longest task ${wall.toFixed(0).padStart(6)} ms wall`);
    return { busy, longest };
  };
  console.log(`load average before: ${loadBefore}`);
  console.log(`\nOne check of ${TOPICS} watched topics of ${ITEMS} items (${NEW_PER_CHECK} new in each answer), median of ${REPEATS}:`);
  const alerts = row("alerts check (schedule, 4 at once)", checks);
  const base = row("reference: same answers, parsed only", references);
  console.log(`  busy time against the reference: ${(alerts.busy / base.busy).toFixed(2)}x`);
  if (alerts.longest > GOALS.longestTaskMs) missed.push(`a task of ${alerts.longest.toFixed(1)} ms during a check`);
  console.log(`  new items found per check: ${checks[0].result.fresh}`);

  const kib = (bytes) => `${(bytes / 1024).toFixed(0)} KiB`;
  console.log(`\nSeen set: ${seenKeys} keys (${TOPICS} x ${ITEMS}), ${(stored / seenKeys).toFixed(1)} stored characters per key`);
  console.log(`  stored record (local storage, after the checks): ${kib(stored * 2)} as UTF-16, ${stored} characters`);
  console.log(`  heap held after watching: ${kib(heapWatched - heapBefore)}; after ${REPEATS + 1} checks: ${kib(heapAfter - heapBefore)}`);
  const urlBytes = 2 * TOPICS * ITEMS * "https://news0.example.com/2026/12/topic-100/article-100?ref=kestrane".length;
  console.log(`  reference: the same items' URLs as UTF-16 text: ${kib(urlBytes)} (stored record ${((stored * 2) / urlBytes).toFixed(2)}x)`);
  console.log(`\nGoal: no task over ${GOALS.longestTaskMs} ms during a check.`);
  console.log(`load average after: ${load()}`);
  console.log(missed.length === 0 ? "All goals met." : `Missed: ${missed.join("; ")}`);
} finally {
  await browser.close();
  server.close();
  await rm(out, { recursive: true, force: true });
}
process.exit(missed.length === 0 ? 0 : 1);
