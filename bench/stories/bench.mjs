// Story grouping as the worker runs it (the UI's module, bundled by esbuild, in a worker thread of
// the same engine): pairwise precision and recall on common/tests/story_groups.json (goal 0.9
// each), and grouping 10,000 titles (goal 100 ms), beside reading their words alone in the same
// run. Prints medians, the worst run and the load average; exits 1 when a goal is missed.
import { readFileSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { Worker } from "node:worker_threads";
import { loadAverage, median, worst } from "../common/pageTiming.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, "../../ui");
const require = createRequire(join(ui, "package.json"));
const esbuild = require("esbuild");
const ROUNDS = Number(process.env.KESTRANE_BENCH_ROUNDS ?? 9);
const GOALS = { precision: 0.9, recall: 0.9, ms: 100 };

const out = mkdtempSync(join(tmpdir(), "kestrane-bench-stories-"));
const module = join(out, "storyGroups.mjs");
await esbuild.build({ entryPoints: [join(ui, "stories/storyGroups.ts")], bundle: true, format: "esm", outfile: module, logLevel: "warning" });

const { items } = JSON.parse(readFileSync(resolve(here, "../../common/tests/story_groups.json"), "utf8"));

/** 10,000 titles as a long feed holds them: the labelled ones, retold with other figures and places. */
function feedTitles(count) {
  const titles = [];
  for (let i = 0; titles.length < count; i++) {
    const { title } = items[i % items.length];
    titles.push(i < items.length ? title : `${title} (${Math.floor(i / items.length)}) in region ${i % 97}`);
  }
  return titles;
}

// The worker times both in its own thread: grouping, and the words alone.
const workerCode = `
import { parentPort } from "node:worker_threads";
const { groupStories, titleFeatures } = await import(${JSON.stringify(pathToFileURL(module).href)});
parentPort.on("message", ({ titles, labelled }) => {
  const start = performance.now();
  for (const title of titles) titleFeatures(title);
  const words = performance.now() - start;
  const begin = performance.now();
  groupStories(titles);
  const grouping = performance.now() - begin;
  parentPort.postMessage({ words, grouping, labelled: groupStories(labelled) });
});`;
const worker = new Worker(workerCode, { eval: true, type: "module" });
const ask = (message) => new Promise((done) => (worker.once("message", done), worker.postMessage(message)));

console.log(`load average before: ${loadAverage()}`);
const titles = feedTitles(10_000);
const labelled = items.map((item) => item.title);
const runs = [];
for (let r = 0; r < ROUNDS + 1; r++) runs.push(await ask({ titles, labelled }));
runs.shift(); // the first warms the engine
await worker.terminate();
rmSync(out, { recursive: true, force: true });

let both = 0;
let grouped = 0;
let same = 0;
const groups = runs[0].labelled;
for (let a = 0; a < items.length; a++) {
  for (let b = a + 1; b < items.length; b++) {
    const isSame = items[a].story === items[b].story;
    const isGrouped = groups[a] === groups[b];
    same += isSame;
    grouped += isGrouped;
    both += isSame && isGrouped;
  }
}
const precision = both / grouped;
const recall = both / same;
const ms = median(runs.map((r) => r.grouping));
const words = median(runs.map((r) => r.words));
const missed = [];
if (precision < GOALS.precision || recall < GOALS.recall) missed.push("quality");
if (ms > GOALS.ms) missed.push("time");
console.log(
  `story grouping of ${items.length} labelled titles in ${new Set(items.map((i) => i.story)).size} stories: precision ${precision.toFixed(3)} (goal >= ${GOALS.precision}), ` +
    `recall ${recall.toFixed(3)} (goal >= ${GOALS.recall}), ${new Set(groups).size} groups found`,
);
console.log(
  `grouping 10,000 titles in a worker: ${ms.toFixed(1)} ms median, ${worst(runs.map((r) => r.grouping)).toFixed(1)} ms worst (goal <= ${GOALS.ms}); ` +
    `reading their words alone ${words.toFixed(1)} ms, ratio ${(ms / words).toFixed(2)} (${ROUNDS} runs)`,
);
console.log(`load average after: ${loadAverage()}`);
if (missed.length > 0) {
  console.log(`bench/stories: goals missed: ${missed.join(", ")}`);
  process.exit(1);
}
console.log("bench/stories: goals met");
