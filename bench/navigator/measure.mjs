// Builds the benchmark page with the UI's own Vite, serves it on 127.0.0.1 and times it in
// Debian's Chromium: the Library tree (and the other candidate, a tree on @headless-tree/react)
// against plain nested lists of the rows in view, for 500, 5,000 and 20,000 items. Exits 1 when
// a goal is missed.
import { execFileSync } from "node:child_process";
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

const SIZES = [500, 5000, 20000];
// BENCH_CANDIDATES=1 also times the tree on @headless-tree/react (the candidate not taken).
const KINDS = process.env.BENCH_CANDIDATES === "1" ? ["library", "headless", "lists"] : ["library", "lists"];
const REPEATS = Number(process.env.BENCH_REPEATS ?? 21);
// BENCH_PROFILE="library 20000 all" prints where the draws of one case spend their time instead.
const PROFILE = process.env.BENCH_PROFILE?.split(/\s+/);
const GOALS = { ratio: 2, growth: 1.5, keyMs: 50 };

const out = await mkdtemp(join(tmpdir(), "kestrane-bench-navigator-"));
const modules = (name) => ({ find: new RegExp(`^${name}(/.*)?$`), replacement: `${join(ui, "node_modules", name)}$1` });
await build({
  root: here,
  logLevel: "warn",
  configFile: false,
  esbuild: { jsx: "automatic" },
  resolve: { alias: ["react-dom", "react", "@headless-tree/core", "@headless-tree/react", "@tanstack/react-virtual", "@tanstack/virtual-core"].map(modules) },
  define: { "process.env.NODE_ENV": '"production"' },
  build: { outDir: out, emptyOutDir: true, modulePreload: { polyfill: false }, minify: !PROFILE },
});

// "/" is the page; any other path not among its files is a 404.
const server = createServer((request, response) => {
  const pathname = new URL(request.url, "http://x").pathname;
  serveStatic(response, out, pathname, pathname === "/" ? "index.html" : null);
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const url = `http://127.0.0.1:${server.address().port}/`;

const load = () => {
  try {
    return execFileSync("uptime", { encoding: "utf8" }).trim();
  } catch {
    return `load average: ${loadavg().map((v) => v.toFixed(2)).join(", ")}`;
  }
};
const browser = await launchChromium();
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
/** Self time by function over `times` draws and expansions of one case, from a CPU profile. */
async function profile(page, [kind, size, open], times = 20) {
  const session = await page.context().newCDPSession(page);
  await session.send("Profiler.enable");
  await session.send("Profiler.setSamplingInterval", { interval: 100 });
  await page.evaluate(([k, n, o]) => window.measure(k, n, o), [kind, Number(size), open]);
  await session.send("Profiler.start");
  const runs = [];
  for (let i = 0; i < times; i++) runs.push(await page.evaluate(([k, n, o]) => window.measure(k, n, o), [kind, Number(size), open]));
  const { profile: cpu } = await session.send("Profiler.stop");
  const byId = new Map(cpu.nodes.map((node) => [node.id, node]));
  const self = new Map();
  const dt = cpu.timeDeltas ?? [];
  cpu.samples.forEach((id, i) => {
    const { callFrame: f } = byId.get(id);
    const name = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    self.set(name, (self.get(name) ?? 0) + (dt[i] ?? 0) / 1000);
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log(`${kind} ${size} ${open}: draw ${median(runs.map((r) => r.draw)).toFixed(1)} ms, expand ${median(runs.map((r) => r.expand)).toFixed(1)} ms (medians of ${times}); self time per run:`);
  for (const [name, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 30)) {
    console.log(`  ${(ms / times).toFixed(2).padStart(8)} ms ${((100 * ms) / total).toFixed(1).padStart(5)}%  ${name}`);
  }
}

const missed = [];
if (PROFILE) {
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(url);
    await page.waitForFunction(() => "measure" in window);
    console.log(load());
    await profile(page, PROFILE);
  } finally {
    await browser.close();
    server.close();
    console.log(`(the page built for the profile stays in ${out})`);
  }
  process.exit(0);
}
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(url);
  await page.waitForFunction(() => "measure" in window);
  const loadBefore = load();
  const results = {};
  const measure = (kind, size, open) => page.evaluate(([k, n, o]) => window.measure(k, n, o), [kind, size, open]);
  for (const open of ["start", "all"]) {
    for (const size of SIZES) {
      // One warm-up each, then the kinds in turn, so that a change of the machine's load falls on
      // all of them alike; the median of the repeats.
      for (const kind of KINDS) await measure(kind, size, open);
      const runs = Object.fromEntries(KINDS.map((kind) => [kind, []]));
      for (let i = 0; i < REPEATS; i++) for (const kind of KINDS) runs[kind].push(await measure(kind, size, open));
      for (const kind of KINDS) {
        const r = runs[kind];
        results[`${open}/${size}/${kind}`] = { draw: median(r.map((x) => x.draw)), expand: median(r.map((x) => x.expand)), rows: r[0].rows };
      }
    }
  }
  await page.evaluate(() => window.keys(20000));
  const keyRuns = [];
  for (let i = 0; i < REPEATS; i++) keyRuns.push(await page.evaluate(() => window.keys(20000)));
  const keyNames = ["arrow", "typeAhead", "searchLetter"];
  const keys = Object.fromEntries(keyNames.map((k) => [k, Math.max(...keyRuns.map((r) => r[k]))]));
  const keyMedians = Object.fromEntries(keyNames.map((k) => [k, median(keyRuns.map((r) => r[k]))]));
  const bigSizes = await page.evaluate((sizes) => sizes.map((n) => window.bigFolderSize(n)), SIZES);

  const ms = (value) => `${value.toFixed(1)} ms`.padStart(9);
  const ratio = (a, b) => `${(a / b).toFixed(2)}x`.padStart(6);
  const check = (ok, what) => {
    if (!ok) missed.push(what);
    return ok ? "" : " MISSED";
  };
  console.log(`before: ${loadBefore}`);
  console.log(`Medians of ${REPEATS} runs of each kind, taken in turn.`);
  const withHeadless = KINDS.includes("headless");
  for (const open of ["start", "all"]) {
    console.log(open === "start" ? "\nStart view (the open topic's two folders expanded):" : "\nEvery folder open (but the big one, which is then expanded):");
    console.log(`   items  drawn: tree lists | draw   Library${withHeadless ? "  headless" : ""}     lists  ratio | expand big folder   Library${withHeadless ? "  headless" : ""}     lists  ratio`);
    SIZES.forEach((size, i) => {
      const lib = results[`${open}/${size}/library`];
      const ref = results[`${open}/${size}/lists`];
      const head = results[`${open}/${size}/headless`];
      const drawOk = check(lib.draw <= GOALS.ratio * ref.draw, `${open} ${size}: draw ${ratio(lib.draw, ref.draw).trim()} the lists`);
      const expandOk = check(lib.expand <= GOALS.ratio * ref.expand, `${open} ${size}: expansion ${ratio(lib.expand, ref.expand).trim()} the lists`);
      console.log(
        `${String(size).padStart(8)} ${String(lib.rows).padStart(11)} ${String(ref.rows).padStart(5)} |     ${ms(lib.draw)}${head ? ` ${ms(head.draw)}` : ""} ${ms(ref.draw)} ${ratio(lib.draw, ref.draw)}${drawOk} | ${String(bigSizes[i]).padStart(6)} children  ${ms(lib.expand)}${head ? ` ${ms(head.expand)}` : ""} ${ms(ref.expand)} ${ratio(lib.expand, ref.expand)}${expandOk}`,
      );
    });
    const growth = results[`${open}/20000/library`].draw / results[`${open}/500/library`].draw;
    const goal = open === "all" ? check(growth <= GOALS.growth, `draw growth 500 -> 20,000 with every folder open x${growth.toFixed(2)}`) : "";
    console.log(`  Library draw growth 500 -> 20,000 items: x${growth.toFixed(2)}${open === "all" ? ` (goal at most x${GOALS.growth})${goal}` : ""}`);
  }
  console.log(`\nKey presses at 20,000 items, every folder open (longest and median of ${REPEATS} runs):`);
  for (const [name, value] of Object.entries(keys)) {
    console.log(`  ${name.padEnd(13)} ${ms(value)} ${ms(keyMedians[name])}${check(value <= GOALS.keyMs, `${name} ${value.toFixed(1)} ms`)}`);
  }
  console.log(`\nGoals: draw and expansion at most ${GOALS.ratio}x the lists, draw growth at most x${GOALS.growth}, no key press over ${GOALS.keyMs} ms.`);
  console.log(`after: ${load()}`);
  console.log(missed.length === 0 ? "All goals met." : `Missed: ${missed.join("; ")}`);
} finally {
  await browser.close();
  server.close();
  await rm(out, { recursive: true, force: true });
}
process.exit(missed.length === 0 ? 0 : 1);
