// The Library tree as users meet it: the built UI in Chromium, signed in (a stored token), its
// service on loopback answering a tree of 200 and of 20,000 topics; from navigation to the first
// tree row drawn, against a plain page on the same origin that fetches the same tree and draws
// nested lists of the rows in view. Then, until the page settles, the longest task and frame gap
// (the catalog and the switcher's index come after the first rows). Run as users get it and once
// more with the processor throttled 2x. Prints medians and the worst run with the load average;
// exits 1 when a goal is missed.
import { loadAverage, median, timedPage, worst } from "../common/pageTiming.mjs";
import { firstTreeRow, html, json, launchChromium, libraryTree, needBuiltUi, standInService, uiStyleSheet } from "../common/uiBench.mjs";

const ROUNDS = Number(process.env.KESTRANE_BENCH_ROUNDS ?? 7);
const THROTTLED_ROUNDS = Number(process.env.KESTRANE_BENCH_THROTTLED_ROUNDS ?? 3);
const SIZES = [200, 20000];
const GOALS = { ratio: 1.5, longTaskMs: 50, gapMs: 50 };
/** How long after the first row the page is watched for long tasks and frame gaps. */
const SETTLE_MS = 1500;

needBuiltUi("bench/navigator");

const state = { body: "" };

const service = await standInService((request, response, path) => {
  if (path === "/api/users/me") return json(response, 200, JSON.stringify({ id: 1, name: "Bench User", email: "bench@example.com" }));
  if (path === "/api/tree") return json(response, 200, state.body);
  if (path.startsWith("/api/")) return json(response, 200, "[]");
  if (path === "/plain.html") return html(response, plainPage());
});

/** Plain nested lists of the rows in view (the roots, the first folder open), from the same answer. */
function plainPage() {
  const css = uiStyleSheet();
  return `<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="${css}">
<body><nav style="width:280px"><ul id="tree" role="tree"></ul></nav>
<script type="module">
const answer = await (await fetch("/api/tree", { headers: { Authorization: "Bearer bench" } })).json();
const list = document.getElementById("tree");
let rows = 0;
const add = (parent, nodes, depth) => {
  for (const node of nodes) {
    if (rows++ > 60) return;
    const li = document.createElement("li"); li.setAttribute("role", "treeitem"); li.className = "library-row";
    const title = document.createElement("span"); title.className = "library-row__title"; title.textContent = node.name; li.append(title);
    parent.append(li);
    if (node.children && depth === 0 && rows < 10) { const ul = document.createElement("ul"); li.append(ul); add(ul, node.children, depth + 1); }
  }
};
add(list, answer.roots, 0);
</script>`;
}

/** Navigation to the first tree row, then the longest task and frame gap until the page settles. */
async function firstRow(browser, origin, path, throttle) {
  const page = await timedPage(browser, undefined, throttle);
  await page.goto(`${origin}${path}`, { waitUntil: "commit" });
  const first = await firstTreeRow(page);
  await page.waitForTimeout(SETTLE_MS);
  const figures = await page.evaluate((from) => ({ ms: from - performance.timeOrigin, longest: window.longestSince(from), gaps: window.gapsSince(from) }), first);
  await page.close();
  return figures;
}

const fmt = (ms) => `${Math.round(ms)} ms`;

async function rounds(browser, origin, missed, count, throttle) {
  const run = throttle > 1 ? `, processor throttled ${throttle}x` : "";
  const n = throttle > 1 ? THROTTLED_ROUNDS : ROUNDS;
  if (n === 0) return;
  state.body = JSON.stringify(libraryTree(count));
  const real = [];
  const plain = [];
  for (let r = 0; r < n; r++) {
    real.push(await firstRow(browser, origin, "/", throttle));
    plain.push(await firstRow(browser, origin, "/plain.html", throttle));
  }
  const ratios = real.map((r, i) => r.ms / plain[i].ms);
  const longest = worst(real.map((r) => r.longest));
  const gap = worst(real.map((r) => r.gaps.longest));
  const ok = median(ratios) <= GOALS.ratio && longest <= GOALS.longTaskMs && gap <= GOALS.gapMs;
  if (!ok) missed.push(`${count} topics${run}`);
  console.log(
    `Library tree of ${count.toLocaleString("en-US")} topics${run}: navigation to the first row ${fmt(median(real.map((r) => r.ms)))}, plain lists ${fmt(median(plain.map((r) => r.ms)))}, ` +
      `ratio ${median(ratios).toFixed(2)} median, ${worst(ratios).toFixed(2)} worst (goal <= ${GOALS.ratio}); in the ${SETTLE_MS} ms after it: longest task ${fmt(longest)} worst ` +
      `(goal <= ${GOALS.longTaskMs}), longest frame gap ${fmt(median(real.map((r) => r.gaps.longest)))} median, ${fmt(gap)} worst (goal <= ${GOALS.gapMs}) ${ok ? "ok" : "MISSED"} (${n} runs)`,
  );
}

const { origin } = service;
const browser = await launchChromium();
const missed = [];
console.log(`load average before: ${loadAverage()}`);
try {
  state.body = JSON.stringify(libraryTree(200));
  await firstRow(browser, origin, "/", 1);
  await firstRow(browser, origin, "/plain.html", 1);
  for (const throttle of [1, 2]) for (const count of SIZES) await rounds(browser, origin, missed, count, throttle);
} finally {
  await browser.close();
  service.close();
  console.log(`load average after: ${loadAverage()}`);
}
if (missed.length > 0) {
  console.log(`bench/navigator: first-row goals missed: ${missed.join(", ")}`);
  process.exit(1);
}
console.log("bench/navigator: first-row goals met");
