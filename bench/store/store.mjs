// The account's local store as users meet it: the built UI in Chromium, signed in, its service on
// loopback.
//  1. 20,000 topics: the first tree row drawn from the store (the service's answers held back)
//     within 150 ms of the UI's script arriving, printed beside the network road's figure (a fresh
//     window whose service answers at once), measured in the same run.
//  2. Store size for 200 topics of 200 items, filled by the UI itself (the background fill of
//     topics not yet stored), against the size of the service's answers it holds.
// Prints goals, figures (medians and the worst run) and the load average; exits 1 when a goal is missed.
import { loadAverage, median, worst } from "../common/pageTiming.mjs";
import { firstTreeRow, json, launchChromium, libraryTree, needBuiltUi, signedInPage, standInService } from "../common/uiBench.mjs";

const ROUNDS = Number(process.env.KESTRANE_BENCH_ROUNDS ?? 7);
const GOALS = { storedFirstRowMs: 150, storeRatio: 1.5 };
const USER = { id: 1, name: "Bench User", email: "bench@example.com" };

needBuiltUi("bench/store");

/** A topic's answer with `items` feed items of ordinary length. */
function topic(id, items) {
  const news = Array.from({ length: items }, (_, i) => ({
    id: id * 1000 + i,
    time: `${i + 1} hours ago`,
    title: `Story ${i} of topic ${id}: a headline of the usual length about a subject`,
    summary: "A summary of two sentences, as the agent writes them for each item it finds. It says what happened and why it matters.",
    sources: [{ url: `https://news${i % 17}.example.com/articles/${id}/${i}`, domain: `news${i % 17}.example.com` }],
    tags: [{ label: "Research", color: "blue" }],
  }));
  return { id, name: `Topic ${id}`, status: { active: false, label: "Monitoring" }, insights: items, lastScan: "1 hour ago",
    executiveSummary: { text: `What topic ${id} found this week.`, points: ["One", "Two"] }, news };
}

const state = { tree: "", hold: false, topicItems: 0 };
let released = [];
const service = await standInService((request, response, path) => {
  if (!path.startsWith("/api/")) return false;
  const answer = () => {
    if (path === "/api/users/me") return json(response, 200, JSON.stringify(USER));
    if (path === "/api/tree") return json(response, 200, state.tree);
    const match = /^\/api\/topics\/(\d+)$/.exec(path);
    if (match) return json(response, 200, JSON.stringify(topic(Number(match[1]), state.topicItems)));
    return json(response, 200, "[]");
  };
  // The stored road: the service's answers wait until the run is over.
  if (state.hold) released.push(answer);
  else answer();
  return true;
});

const release = () => {
  const waiting = released;
  released = [];
  for (const answer of waiting) answer();
};

/** From the UI's script arriving to the first tree row drawn, in ms. */
async function firstRow(page, origin) {
  await page.goto(`${origin}/`, { waitUntil: "commit" });
  const row = await firstTreeRow(page);
  return page.evaluate((at) => {
    const script = performance.getEntriesByType("resource").find((entry) => /\/assets\/index-[^/]*\.js$/.test(entry.name));
    return at - performance.timeOrigin - (script?.responseEnd ?? 0);
  }, row);
}

/** The bench user's store: its records' size by its ledger (characters of JSON) and how many topics it holds. */
const ledger = (page) =>
  page.evaluate(
    (account) =>
      new Promise((resolve) => {
        const open = indexedDB.open(`kestrane-account:${account}`);
        open.onupgradeneeded = () => open.transaction?.abort();
        open.onerror = () => resolve({ size: 0, topics: 0, tree: false });
        open.onsuccess = () => {
          const all = open.result.transaction("ledger").objectStore("ledger").getAll();
          all.onsuccess = () => {
            open.result.close();
            resolve({
              size: all.result.reduce((sum, entry) => sum + entry.size, 0),
              topics: all.result.filter((entry) => entry.kind === "topics").length,
              tree: all.result.some((entry) => entry.kind === "tree"),
            });
          };
        };
      }),
    USER.id,
  );

const fmt = (ms) => `${Math.round(ms)} ms`;
const { origin } = service;
const browser = await launchChromium();
const missed = [];
console.log(`load average before: ${loadAverage()}`);
try {
  // 1. 20,000 topics: the stored road against the network road, alternating.
  state.tree = JSON.stringify(libraryTree(20000));
  const stored = [];
  const network = [];
  for (let r = 0; r < ROUNDS; r++) {
    const fresh = await signedInPage(browser, { user: USER });
    network.push(await firstRow(fresh, origin));
    for (const until = Date.now() + 60_000; !(await ledger(fresh)).tree && Date.now() < until; ) await fresh.waitForTimeout(100);
    state.hold = true;
    stored.push(await firstRow(fresh, origin));
    state.hold = false;
    release();
    await fresh.context().close();
  }
  const ok = median(stored) <= GOALS.storedFirstRowMs;
  if (!ok) missed.push("first row from the store");
  console.log(
    `20,000 topics, the UI's script arriving to the first tree row: from the store ${fmt(median(stored))} median, ${fmt(worst(stored))} worst ` +
      `(goal <= ${GOALS.storedFirstRowMs} ms) ${ok ? "ok" : "MISSED"}; the network road ${fmt(median(network))} median, ${fmt(worst(network))} worst; ` +
      `ratio ${(median(stored) / median(network)).toFixed(2)} (${ROUNDS} runs)`,
  );

  // 2. Store size for 200 topics of 200 items, filled in the background by the UI itself.
  state.tree = JSON.stringify(libraryTree(200));
  state.topicItems = 200;
  const page = await signedInPage(browser, { user: USER });
  await firstRow(page, origin);
  const ids = JSON.parse(state.tree).roots.flatMap((node) => (node.icon === "folder" ? node.children : [node])).map((node) => node.id);
  const until = Date.now() + 300_000;
  let held = await ledger(page);
  while (held.topics < ids.length && Date.now() < until) {
    await page.waitForTimeout(500);
    held = await ledger(page);
  }
  const answers = ids.reduce((sum, id) => sum + JSON.stringify(topic(id, 200)).length, 0);
  const usage = await page.evaluate(async () => (await navigator.storage.estimate()).usage ?? 0);
  const ratio = held.size / answers;
  const sizeOk = held.topics === ids.length && ratio <= GOALS.storeRatio;
  if (!sizeOk) missed.push("store size");
  console.log(
    `Store of 200 topics of 200 items: ${held.topics} topics stored, ${(held.size / 1e6).toFixed(1)} M characters by the ledger against ` +
      `${(answers / 1e6).toFixed(1)} M characters of the service's answers, ratio ${ratio.toFixed(2)} (goal <= ${GOALS.storeRatio}, bound 50 MB) ` +
      `${sizeOk ? "ok" : "MISSED"}; the browser reports ${(usage / 1e6).toFixed(1)} MB used by the origin`,
  );
  await page.context().close();
} finally {
  release();
  await browser.close();
  service.close();
  console.log(`load average after: ${loadAverage()}`);
}
if (missed.length > 0) {
  console.log(`bench/store: goals missed: ${missed.join(", ")}`);
  process.exit(1);
}
console.log("bench/store: goals met");
