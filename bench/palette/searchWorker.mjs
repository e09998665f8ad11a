// The switcher's search over every stored topic: 200 topics of 250 feed items (50,000 items) and
// a conversation each, served by a loopback stand-in service to the built UI in Chromium. The
// first load fills the account's local store in the background (timed, not a goal); a reload
// then has the search worker index everything from the store: its time, and the longest task on
// the page's thread meanwhile. Then queries typed in the switcher: from the last key until its
// expected result is shown, and the longest task from the first key on.
// Prints goals, figures and the load average; exits 1 when a goal is missed.
import { loadAverage, median, worst } from "../common/pageTiming.mjs";
import { json, launchChromium, markTime, needBuiltUi, signedInPage, standInService, storedCount } from "../common/uiBench.mjs";

const TOPICS = 200;
const ITEMS = 250;
const GOALS = { longTaskMs: 50, resultsMs: 100 };
const USER = { id: 4242, name: "Bench User", email: "bench@example.com" };

needBuiltUi("bench/palette");

// Deterministic text: a vocabulary of common words and a rarer word per item.
const COMMON = ["market", "policy", "energy", "storage", "battery", "turbine", "orbit", "launch", "vaccine", "trial", "court", "ruling", "chip", "foundry", "tariff", "port", "grid", "solar", "rates", "bond"];
let seed = 7;
const random = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
const words = (n) => Array.from({ length: n }, () => COMMON[Math.floor(random() * COMMON.length)]).join(" ");
const rare = (t, i) => `quarto${t}x${i}`;

function topic(t) {
  const news = Array.from({ length: ITEMS }, (_, i) => ({
    time: "2026-12-01T10:00:00Z",
    title: `${words(6)} ${rare(t, i)} ${words(3)}`,
    summary: `${words(30)}. ${words(20)}.`,
    sources: [{ url: `https://site${(t * 7 + i) % 300}.example/${t}/${i}` }],
    tags: [],
  }));
  return {
    id: t,
    name: `Topic ${t}`,
    status: { active: false, label: "Monitoring" },
    insights: ITEMS,
    lastScan: "2026-12-01T10:00:00Z",
    executiveSummary: { text: `Summary of topic ${t}: ${words(60)}`, points: [words(12), words(12)] },
    news,
  };
}
const conversation = (t) =>
  Array.from({ length: 10 }, (_, n) => ({
    id: t * 100 + n,
    role: n % 2 ? "assistant" : "user",
    content: n % 2 ? `Here is what stands out for **Topic ${t}**: ${words(80)}` : `What about ${words(4)}?`,
    metadata: {},
    task_id: null,
    created_at: "2026-12-01T10:00:00Z",
  }));

const tree = {
  roots: Array.from({ length: 4 }, (_, f) => ({
    id: 100_000 + f,
    name: `Folder ${f}`,
    icon: "folder",
    children: Array.from({ length: TOPICS / 4 }, (_, k) => ({ id: f * (TOPICS / 4) + k + 1, name: `Topic ${f * (TOPICS / 4) + k + 1}`, icon: "topic" })),
  })),
};
const topicBodies = new Map(Array.from({ length: TOPICS }, (_, n) => [n + 1, JSON.stringify(topic(n + 1))]));

const service = await standInService((request, response, path) => {
  if (path === "/api/users/me") return json(response, 200, JSON.stringify(USER));
  if (path === "/api/tree") return json(response, 200, JSON.stringify(tree));
  const match = /^\/api\/topics\/(\d+)(\/conversations)?$/.exec(path);
  if (match && topicBodies.has(Number(match[1]))) return json(response, 200, match[2] ? JSON.stringify(conversation(Number(match[1]))) : topicBodies.get(Number(match[1])));
  if (path.startsWith("/api/")) return json(response, 404, '{"detail":"Not found"}');
});

/** Topics in the account's store, read in the page. */
const storedTopics = (page) => storedCount(page, USER.id, "topics");

// Queries a user types: an item's rare word with a common one, a summary's phrase, an answer's words.
const QUERIES = [
  ["quarto137x42 market", "quarto137x42"],
  ["quarto18x200", "quarto18x200"],
  ["quarto199x7 turbine", "quarto199x7"],
  ["summary of topic 77", "summary of topic 77:"],
  ["stands out topic 150", "stands out for topic 150"],
];

const { origin } = service;
const browser = await launchChromium();
const missed = [];
try {
  const loadBefore = loadAverage();
  const page = await signedInPage(browser, { user: USER });

  // The first start: the store is filled in the background.
  const started = Date.now();
  await page.goto(`${origin}/`);
  await page.getByRole("treeitem", { name: "Folder 0" }).waitFor({ timeout: 120_000 });
  while ((await storedTopics(page)) < TOPICS) {
    if (Date.now() - started > 600_000) throw new Error("the store was not filled within 10 minutes");
    await page.waitForTimeout(500);
  }
  const fillS = (Date.now() - started) / 1000;

  // The next start: the worker indexes the store while the page draws and waits.
  await page.reload();
  const open = await markTime(page, "kestrane-search-open");
  const indexed = await markTime(page, "kestrane-search-indexed");
  const indexMs = indexed.at - open.at;
  const indexLongest = await page.evaluate(([from, to]) => window.longestSince(from, to), [open.at, indexed.at]);
  /** The tasks over 50 ms in [from, to], as "+offset ms: duration ms". */
  const longTasks = (from, to = Infinity) =>
    page.evaluate(
      ([a, b]) =>
        window.longTasks
          .filter((task) => task.duration > 50 && task.start + task.duration > a && task.start < b)
          .map((task) => `+${(task.start - a).toFixed(0)}: ${task.duration.toFixed(0)} ms`)
          .join(", "),
      [from, to],
    );
  const indexTasks = await longTasks(open.at, indexed.at);
  const indexGaps = await page.evaluate(([from, to]) => window.gapsSince(from, to), [open.at, indexed.at]);
  if (!(indexLongest <= GOALS.longTaskMs)) missed.push(`indexing: a task of ${indexLongest.toFixed(1)} ms on the page's thread`);

  // Keystrokes: all but the last key typed; then the last key, until the expected result shows.
  const runs = [];
  for (const [query, expected] of QUERIES) {
    await page.keyboard.press("Control+k");
    const box = page.getByRole("combobox");
    await box.waitFor();
    const from = await page.evaluate(() => performance.timeOrigin + performance.now());
    await page.keyboard.type(query.slice(0, -1), { delay: 30 });
    await page.waitForTimeout(300);
    const pressed = await page.evaluate(() => performance.timeOrigin + performance.now());
    await page.keyboard.press(query.at(-1));
    const shown = await page.evaluate(
      (text) => window.when(() => [...document.querySelectorAll('[role="option"]')].some((option) => (option.textContent ?? "").toLowerCase().includes(text.toLowerCase()))),
      expected,
    );
    const longest = await page.evaluate((since) => window.longestSince(since), from);
    if (Number.isNaN(shown)) console.log(`"${query}": "${expected}" never shown; options: ${JSON.stringify(await page.getByRole("option").allTextContents())}`);
    runs.push({ ms: shown - pressed, longest, tasks: longest > GOALS.longTaskMs ? `"${query}" from Ctrl+K ${await longTasks(from)}` : "" });
    await page.keyboard.press("Escape");
  }
  const resultsMedian = median(runs.map((r) => r.ms));
  const resultsWorst = worst(runs.map((r) => r.ms));
  const keysLongest = worst(runs.map((r) => r.longest));
  if (!(resultsWorst <= GOALS.resultsMs)) missed.push(`a keystroke's results after ${resultsWorst.toFixed(1)} ms`);
  if (!(keysLongest <= GOALS.longTaskMs)) missed.push(`typing: a task of ${keysLongest.toFixed(1)} ms`);

  const entries = indexed.detail?.entries ?? 0;
  console.log(`load average before: ${loadBefore}`);
  console.log(`${TOPICS} topics x ${ITEMS} feed items (${(TOPICS * ITEMS).toLocaleString("en-US")}), with summaries and 10 messages each; ${entries.toLocaleString("en-US")} entries indexed`);
  console.log(`store filled in the background on the first start: ${fillS.toFixed(1)} s (2 requests at a time, while idle)`);
  console.log(`index in the worker from the store:   ${indexMs.toFixed(0)} ms; longest task on the page meanwhile ${indexLongest.toFixed(1)} ms (goal <= ${GOALS.longTaskMs}); frame gaps over 50 ms: ${indexGaps.over50}, longest ${indexGaps.longest.toFixed(1)} ms`);
  console.log(`a keystroke's results (${runs.length} queries): median ${resultsMedian.toFixed(1)} ms, worst ${resultsWorst.toFixed(1)} ms (goal <= ${GOALS.resultsMs}); longest task while typing ${keysLongest.toFixed(1)} ms (goal <= ${GOALS.longTaskMs})`);
  const over = [indexTasks && `indexing from the open ${indexTasks}`, ...runs.map((r) => r.tasks)].filter(Boolean);
  if (over.length > 0) console.log(`tasks over ${GOALS.longTaskMs} ms: ${over.join("; ")}`);
  console.log(`load average after: ${loadAverage()}`);
  console.log(missed.length === 0 ? "All goals met." : `Missed: ${missed.join("; ")}`);
  await page.close();
} finally {
  await browser.close();
  service.close();
}
process.exit(missed.length === 0 ? 0 : 1);
