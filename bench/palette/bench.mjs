// The search palette over a Library of 20,000 topics (the built UI in Chromium, a loopback
// stand-in service), against a plain page on the same origin that filters the same names by
// substring into a list, in the same run: Ctrl+K, then a query typed key by key. Also over a
// Library of 300 topics with names of 10,000 characters, for its longest task. Measures the
// time until the expected result is shown and the longest task from the first key on.
// Prints medians, ratios and the load average; exits 1 when a goal is missed.
import { loadAverage, median, timedPage } from "../common/pageTiming.mjs";
import { html, json, launchChromium, needBuiltUi, standInService } from "../common/uiBench.mjs";

const ROUNDS = Number(process.env.KESTRANE_BENCH_ROUNDS ?? 5);
const TOPICS = 20_000;
const GOALS = { longTaskMs: 50, ratio: 4 };
const WORDS = ["Semiconductor", "Interest Rates", "Offshore Wind", "Grid Battery", "Climate Science", "Digital Policy", "Language Models", "Space Launch", "Electric Vehicles", "Quantum Computing"];
// Exact for both pages; then with two typos for the palette alone.
const QUERY = "offshore wind 1232";
const TYPO_QUERY = "ofshore wnd 1232";
const EXPECTED = "Offshore Wind 1232";

needBuiltUi("bench/palette");

// The second Library: 300 topics whose names run to 10,000 characters.
const LONG_TOPICS = 300;
const LONG_NAME_CHARS = 10_000;
const LONG_QUERY = "offshore wind 122";
const LONG_EXPECTED = "Offshore Wind 122 ";

/** `count` topics in folders of 50, named "<word> <n>" and made `length` characters long. */
function tree(count, length = 0) {
  let id = 1;
  const roots = [];
  for (let f = 0; f < count / 50; f++) {
    const folder = { id: id++, name: `Folder ${f}`, icon: "folder", children: [] };
    for (let t = 0; t < 50; t++) {
      const n = f * 50 + t;
      const name = `${WORDS[n % WORDS.length]} ${n}`;
      folder.children.push({ id: id++, name: length > name.length ? `${name} ${"and more news ".repeat(length / 14)}`.slice(0, length) : name, icon: "topic" });
    }
    roots.push(folder);
  }
  return { roots };
}
const treeBody = JSON.stringify(tree(TOPICS));
const longTreeBody = JSON.stringify(tree(LONG_TOPICS, LONG_NAME_CHARS));
const names = JSON.parse(treeBody).roots.flatMap((folder) => folder.children.map((topic) => topic.name));
// The Library that the stand-in service answers with; pages are timed one at a time.
let servedTree = treeBody;

const service = await standInService((request, response, path) => {
  if (path === "/api/users/me") return json(response, 200, JSON.stringify({ name: "Bench User" }));
  if (path === "/api/tree") return json(response, 200, servedTree);
  if (path.startsWith("/api/")) return json(response, 404, '{"detail":"Not found"}');
  if (path === "/plain.html") return html(response, plainPage());
});

/** The reference: an input whose every key filters the names by substring into a list of 12. */
function plainPage() {
  return `<!doctype html><meta charset="utf-8"><body><input id="q" autocomplete="off"><ul id="results"></ul>
<script>
const names = ${JSON.stringify(names)};
const lower = names.map((name) => name.toLowerCase());
const list = document.getElementById("results");
document.getElementById("q").addEventListener("input", (event) => {
  const query = event.target.value.trim().toLowerCase();
  const found = [];
  for (let i = 0; i < names.length && found.length < 12; i++) if (lower[i].includes(query)) found.push(names[i]);
  list.replaceChildren(...found.map((name) => { const li = document.createElement("li"); li.textContent = name; return li; }));
});
</script>`;
}

/** Types `query` key by key; the time until `shown` holds and the longest task since the first key. */
async function typeAndWait(page, query, shown) {
  const from = await page.evaluate(() => performance.timeOrigin + performance.now());
  await page.keyboard.type(query);
  const until = await page.evaluate(([check, text]) => window.when(() => (document.querySelector(check)?.textContent ?? "").includes(text)), shown);
  const longest = await page.evaluate((since) => window.longestSince(since), from);
  return { ms: until - from, longest };
}

async function palette(browser, origin, query, expected = EXPECTED) {
  const page = await timedPage(browser);
  await page.goto(`${origin}/`);
  await page.getByRole("treeitem", { name: "Folder 0" }).waitFor({ timeout: 120_000 });
  // The palette's index is built in steps from here on, while the window is idle.
  const drawn = await page.evaluate(() => performance.timeOrigin + performance.now());
  // A user opens the palette a moment after the Library is drawn, not in the same frame.
  await page.waitForTimeout(1000);
  const opened = await page.evaluate(() => performance.timeOrigin + performance.now());
  await page.keyboard.press("Control+k");
  await page.getByRole("combobox").waitFor();
  const openLongest = await page.evaluate((since) => window.longestSince(since), opened);
  const result = await typeAndWait(page, query, ['[role="option"]', expected]);
  const indexing = await page.evaluate(([from, to]) => window.longestSince(from, to), [drawn, opened]);
  await page.close();
  return { ...result, open: openLongest, indexing };
}

async function plain(browser, origin) {
  const page = await timedPage(browser);
  await page.goto(`${origin}/plain.html`);
  await page.focus("#q");
  const result = await typeAndWait(page, QUERY, ["#results li", EXPECTED]);
  await page.close();
  return result;
}

const { origin } = service;
const browser = await launchChromium();
const missed = [];
try {
  const loadBefore = loadAverage();
  const runs = { palette: [], typos: [], long: [], plain: [] };
  for (let round = 0; round <= ROUNDS; round++) {
    const p = await palette(browser, origin, QUERY);
    const t = await palette(browser, origin, TYPO_QUERY);
    servedTree = longTreeBody;
    const l = await palette(browser, origin, LONG_QUERY, LONG_EXPECTED);
    servedTree = treeBody;
    const r = await plain(browser, origin);
    // The first round warms up.
    if (round === 0) continue;
    runs.palette.push(p);
    runs.typos.push(t);
    runs.long.push(l);
    runs.plain.push(r);
  }
  const ms = (value) => `${value.toFixed(1)} ms`.padStart(9);
  const reference = median(runs.plain.map((r) => r.ms));
  console.log(`load average before: ${loadBefore}`);
  console.log(`${TOPICS.toLocaleString("en-US")} topics; "${QUERY}" typed key by key until "${EXPECTED}" is shown (median of ${ROUNDS}; longest task: the worst run)`);
  console.log("                     until shown    ratio   longest task   opening (Ctrl+K)   indexing");
  for (const [name, list] of [["palette", runs.palette], ["palette, 2 typos", runs.typos], ["long names", runs.long], ["plain list", runs.plain]]) {
    const shown = median(list.map((r) => r.ms));
    const longest = Math.max(...list.map((r) => r.longest));
    const open = list[0].open === undefined ? "" : ms(Math.max(...list.map((r) => r.open)));
    const indexing = list[0].indexing === undefined ? "" : ms(Math.max(...list.map((r) => r.indexing)));
    let note = "";
    if (name !== "plain list") {
      if (longest > GOALS.longTaskMs) missed.push(`${name}: a task of ${longest.toFixed(1)} ms`);
      // The long names are another Library: the plain list is no reference for them.
      if (name !== "long names" && shown > GOALS.ratio * reference) missed.push(`${name}: ${(shown / reference).toFixed(2)}x the plain list`);
      if (Math.max(...list.map((r) => r.open)) > GOALS.longTaskMs) missed.push(`${name}: opening took a task over ${GOALS.longTaskMs} ms`);
      // The long names' index steps, between the Library's first draw and Ctrl+K.
      if (name === "long names" && Math.max(...list.map((r) => r.indexing)) > GOALS.longTaskMs)
        missed.push(`${name}: indexing took a task over ${GOALS.longTaskMs} ms`);
      note = longest > GOALS.longTaskMs ? " MISSED" : "";
    }
    console.log(`${name.padEnd(18)} ${ms(shown)}   ${`${(shown / reference).toFixed(2)}x`.padStart(6)}   ${ms(longest)}${note}   ${open}          ${indexing}`);
  }
  console.log(`long names: ${LONG_TOPICS} topics of ${LONG_NAME_CHARS.toLocaleString("en-US")} characters, "${LONG_QUERY}" typed; indexing: the longest task from the Library's first draw to Ctrl+K.`);
  console.log(`Goals: no task over ${GOALS.longTaskMs} ms from Ctrl+K on; until shown at most ${GOALS.ratio}x the plain list (the 20,000 topics).`);
  console.log(`load average after: ${loadAverage()}`);
  console.log(missed.length === 0 ? "All goals met." : `Missed: ${missed.join("; ")}`);
} finally {
  await browser.close();
  service.close();
}
process.exit(missed.length === 0 ? 0 : 1);
