// The topic page as users get it (the built UI in Chromium, served with a loopback stand-in for
// the service) against a plain-DOM page on the same origin, in the same run:
//   feeds of 2,000 and 10,000 items: time until every row is drawn, the longest task and the
//     longest gap between frames meanwhile (from the first task after the frame that shows the
//     first rows), then a refresh, and a filter chip press against the plain page's same filter;
//   a stream offered at 1,000 and at 8,000 events/s: how late its last event takes effect, the
//     longest task and frame gap, whether every event took effect in order, and how many topic
//     reloads it caused (at most one a second) and ran at once.
// Each is measured as users get it and once more with the processor throttled 2x (Chromium's CPU
// throttling), so that a figure that holds only on a quick or idle machine shows as such. Prints
// the median and the worst of the runs, with the load average; exits 1 when a goal is missed.
import { loadAverage, median, timedPage, worst } from "../common/pageTiming.mjs";
import { html, json, launchChromium, needBuiltUi, standInService, uiStyleSheet } from "../common/uiBench.mjs";
import { longTaskReport, traced } from "./longTaskTrace.mjs";

const ROUNDS = Number(process.env.KESTRANE_BENCH_ROUNDS ?? 5);
/** Rounds of the throttled run. */
const THROTTLED_ROUNDS = Number(process.env.KESTRANE_BENCH_THROTTLED_ROUNDS ?? 3);
const THROTTLE = 2;
const FEEDS = (process.env.KESTRANE_BENCH_FEEDS ?? "2000,10000").split(",").map(Number);
const STREAM_RATES = [1000, 8000]; // events per second offered
const STREAM_SECONDS = 4;
const GOALS = { feedRatio: 1.5, chipRatio: 1.5, longTaskMs: 50, gapMs: 50, lateMs: 500, reloadsPerSecond: 1 };

needBuiltUi("bench/topic");

// ---- The stand-in service -------------------------------------------------------------------

const state = { items: 0, version: 0, inFlight: 0, maxInFlight: 0, reloads: 0, stream: null };

function feedItems(count, version) {
  // `version` adds that many new items on top: a refresh with a few changed rows.
  const items = [];
  for (let v = version; v > 0; v--) items.push(item(`new-${v}`, v));
  for (let i = 0; i < count; i++) items.push(item(String(i), i));
  return items;
}

function item(id, i) {
  const site = i % 50;
  return {
    time: `${String(i % 24).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}`,
    title: `Item ${id}: a headline of ordinary length about the topic`,
    summary: "A summary of two sentences that the feed cuts after two lines. It says what happened and why it matters.",
    sources:
      i % 5 === 0
        ? [{ url: `https://www.site${site}.example/a/${id}` }, { url: `https://site${(site + 7) % 50}.example/b/${id}` }]
        : [{ url: `https://www.site${site}.example/a/${id}` }],
    tags: [{ label: "Markets", color: "blue" }],
  };
}

const topicRecord = () => ({
  id: 1,
  name: "Bench topic",
  breadcrumbs: ["Bench topic"],
  status: { active: true, label: "Monitoring" },
  insights: 3,
  lastScan: "Just now",
  executiveSummary: { text: "A short **summary**.", points: ["One point"] },
  news: feedItems(state.items, state.version),
});

/** Searches that end a stream: the page must show all of them, in this order. */
const FINAL_SEARCHES = 40;

/**
 * A stream body of `count` events: runs of ~25 events (searches, log lines, a feed update,
 * agent_done), then a title and a last run of FINAL_SEARCHES searches, so that the page shows
 * when, and that, every event took effect.
 */
function streamEvents(count) {
  return streamEventsOf(count).map((event) => `data: ${JSON.stringify(event)}\n\n`);
}

function streamEventsOf(count) {
  const events = [];
  let run = 0;
  const bulk = count - FINAL_SEARCHES - 2;
  while (events.length < bulk) {
    const task = `run-${run++}`;
    const batch = [{ type: "agent_started" }, { type: "phase", name: "Planning the research" }, { type: "think", content: "Looking for news" }];
    for (let s = 0; s < 2; s++) {
      const query = `query ${run}.${s}`;
      const articles = [1, 2, 3].map((a) => ({ url: `https://site${a}.example/${run}/${s}`, title: `Article ${a}`, source: `site${a}.example` }));
      batch.push({ type: "iteration", n: s + 1, max: 2 }, { type: "tool_call", tool: "search_news", args: { query, max_results: 4 } });
      batch.push({ type: "search_news", status: "searching", query }, { type: "search_news", status: "found", query, articles });
      batch.push({ type: "search_news", status: "crawling", query, urls_to_crawl: 3 });
      for (const article of articles) batch.push({ type: "search_news", status: "article_ready", query, url: article.url });
      batch.push({ type: "search_news", status: "content_ready", query });
    }
    batch.push({ type: "feed_items_updated", count: 6 }, { type: "agent_done" });
    for (const event of batch) if (events.length < bulk) events.push({ ...event, task_id: task });
  }
  // Whatever run the bulk cut off ends here, before the last one.
  events.push({ type: "agent_done", task_id: "end" });
  events.push({ type: "title_updated", title: `All ${count} events` });
  // Searches are not undone by topic reloads: the last one shows when every event took effect.
  for (let n = 1; n <= FINAL_SEARCHES; n++) events.push({ type: "search_news", status: "searching", query: `final ${n}` });
  return events;
}

const service = await standInService((request, response, path) => {
  if (path === "/api/users/me") return json(response, 200, JSON.stringify({ name: "Bench User" }));
  if (path === "/api/tree") return json(response, 200, JSON.stringify({ roots: [{ id: 1, name: "Bench topic", icon: "topic" }] }));
  if (path === "/api/topics/1") {
    state.reloads++;
    state.maxInFlight = Math.max(state.maxInFlight, ++state.inFlight);
    const body = JSON.stringify(topicRecord());
    // A service takes a moment per answer; overlapping reloads would show here.
    setTimeout(() => {
      state.inFlight--;
      json(response, 200, body);
    }, 5);
    return true;
  }
  if (path === "/api/topics/1/search-progress") return json(response, 200, "[]");
  if (path === "/api/topics/1/conversations") return json(response, 200, "[]");
  if (path === "/api/topics/1/updates") {
    response.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
    response.flushHeaders();
    const stream = { response, closed: false };
    request.on("close", () => (stream.closed = true));
    state.stream = stream;
    return true;
  }
  if (path.startsWith("/api/")) return json(response, 404, JSON.stringify({ detail: "Not found" }));
  if (path === "/plain.html") return html(response, plainPage());
});

/** Writes `lines` into the open stream at `rate` lines per second; resolves with the time of the last. */
async function offer(lines, rate) {
  const stream = state.stream;
  if (!stream) throw new Error("the page opened no update stream");
  const start = performance.now();
  let sent = 0;
  while (sent < lines.length) {
    const due = Math.min(lines.length, Math.floor(((performance.now() - start) / 1000) * rate) + 1);
    if (due > sent) {
      stream.response.write(lines.slice(sent, due).join(""));
      sent = due;
    }
    await new Promise((done) => setTimeout(done, 2));
  }
  return Date.now();
}

// ---- The plain-DOM reference page -------------------------------------------------------------

function plainPage() {
  const css = uiStyleSheet();
  // The same rows (elements and classes) and the same style sheet, built with the DOM directly;
  // the same stream read line by line, each event applied to the DOM at once.
  return `<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="${css}">
<body><main style="max-width:64rem;margin:0 auto;padding:2rem"><h1 id="title"></h1><p id="search"></p><div class="agent-log" id="log"></div><div class="feed-list" id="feed"></div></main>
<script>
const token = { Authorization: "Bearer bench" };
function row(item) {
  const article = document.createElement("article"); article.className = "feed-item";
  const time = document.createElement("div"); time.className = "feed-item__time"; time.textContent = item.time;
  const body = document.createElement("div"); body.className = "feed-item__body";
  const h3 = document.createElement("h3"); h3.className = "feed-item__title";
  article.dataset.sites = item.sources.map((source) => new URL(source.url).hostname.replace(/^www\\./, "")).join(" ");
  const a = document.createElement("a"); a.href = item.sources[0].url; a.target = "_blank"; a.rel = "noopener noreferrer"; a.textContent = item.title; h3.append(a);
  const p = document.createElement("p"); p.className = "feed-item__summary"; p.textContent = item.summary;
  const meta = document.createElement("div"); meta.className = "feed-item__meta";
  for (const source of item.sources) {
    const link = document.createElement("a"); link.className = "feed-item__source"; link.href = source.url;
    const icon = document.createElement("span"); icon.className = "icon"; icon.textContent = "language"; icon.style.fontSize = "12px";
    link.append(icon, new URL(source.url).hostname.replace(/^www\\./, "")); meta.append(link);
  }
  const dot = document.createElement("span"); dot.textContent = "•"; meta.append(dot);
  for (const tag of item.tags) { const chip = document.createElement("div"); chip.className = "tag-chip tag-chip--" + tag.color; chip.textContent = tag.label; meta.append(chip); }
  body.append(h3, p, meta); article.append(time, body); return article;
}
window.plainFeed = async () => {
  const topic = await (await fetch("/api/topics/1", { headers: token })).json();
  document.getElementById("title").textContent = topic.name;
  const feed = document.getElementById("feed");
  for (const item of topic.news) feed.append(row(item));
  void feed.lastElementChild.getBoundingClientRect();
  return topic.news.length;
};
window.plainChip = (site) =>
  new Promise((resolve) => {
    const start = performance.now();
    let shown = 0;
    for (const row of document.getElementById("feed").children) {
      row.hidden = !row.dataset.sites.split(" ").includes(site);
      if (!row.hidden) shown++;
    }
    // Until the frame after the one that laid the change out, as for the real page.
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        const end = performance.now();
        resolve({ ms: end - start, shown, longest: window.longestSince(performance.timeOrigin + start, performance.timeOrigin + end) });
      }),
    );
  });
window.plainStream = async () => {
  const response = await fetch("/api/topics/1/updates", { headers: token });
  const reader = response.body.getReader(); const decoder = new TextDecoder(); let buffer = "";
  const log = document.getElementById("log"); const title = document.getElementById("title");
  for (;;) {
    const { done, value } = await reader.read(); if (done) return;
    buffer += decoder.decode(value, { stream: true }); const lines = buffer.split("\\n"); buffer = lines.pop();
    for (const line of lines) {
      if (!line.startsWith("data: ")) continue;
      const event = JSON.parse(line.slice(6));
      if (event.type === "agent_done") log.textContent = "";
      else if (event.type === "title_updated") title.textContent = event.title;
      else if (event.type === "search_news") document.getElementById("search").textContent = event.query;
      if (event.task_id) { const p = document.createElement("p"); p.className = "agent-log__line"; p.textContent = event.type; log.append(p); }
    }
  }
};
</script>`;
}

// ---- Measuring in Chromium --------------------------------------------------------------------

/**
 * The real topic page with `count` items: navigation until every row is drawn and laid out, then
 * a refresh and a chip press. With `trace`, prints what its long tasks were made of.
 */
async function realFeed(browser, origin, count, { trace = false, throttle = 1 } = {}) {
  state.items = count;
  state.version = 0;
  state.stream = null;
  const page = await timedPage(browser, undefined, throttle);
  const figures = trace ? await tracedFigures(browser, page, () => feedFigures(page, origin, count)) : await feedFigures(page, origin, count);
  await page.close();
  return figures;
}

async function feedFigures(page, origin, count) {
  await page.goto(`${origin}/topic/1`, { waitUntil: "commit" });
  // The frame that shows the first rows is the page's first paint of the topic (as long with a
  // dozen items as with 10,000); filling is what follows it, from the first task after that frame.
  const { first, painted } = await page.evaluate(
    () =>
      new Promise((resolve) =>
        window
          .when(() => document.querySelector(".feed-item") !== null)
          .then((first) => {
            // Still inside the frame's animation callbacks: a message runs after the frame.
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve({ first, painted: performance.timeOrigin + performance.now() });
            channel.port2.postMessage(null);
          }),
      ),
  );
  // Rows are drawn in feed order: the list is whole once its last row is the last item, laid out.
  // (A check at every frame that counted 10,000 rows would itself cost the page a long frame.)
  const done = await page.evaluate(
    (n) =>
      window.when(() => {
        const last = document.querySelector(".feed-list")?.lastElementChild?.lastElementChild;
        return last?.querySelector(".feed-item__title")?.textContent.startsWith(`Item ${n - 1}:`) && last.getBoundingClientRect().height > 0;
      }),
    count,
  );
  const result = await page.evaluate(
    ([from, painted, end]) => ({
      ms: end - performance.timeOrigin,
      // Tasks that began after the first paint (their times are whole milliseconds).
      longest: Math.max(0, ...window.longTasks.filter((task) => task.start >= painted - 1 && task.start < end).map((task) => task.duration)),
      gaps: window.gapsSince(painted, end),
      firstPaint: window.longestSince(from, painted),
    }),
    [first, painted, done],
  );
  await waitFor(() => state.stream !== null, "the page's update stream");

  // A refresh with two new items on top: every row already drawn stays as it is.
  await page.waitForTimeout(100);
  await page.evaluate(() => {
    const list = document.querySelector(".feed-list");
    window.touched = { added: 0, removed: 0, changed: 0 };
    // Rows come in chunks: count the rows inside what is added or removed.
    const rows = (nodes) =>
      Array.from(nodes).reduce((sum, node) => sum + (node.nodeType === 1 ? (node.matches(".feed-item") ? 1 : node.querySelectorAll(".feed-item").length) : 0), 0);
    window.touchedObserver = new MutationObserver((records) => {
      for (const record of records) {
        if (record.type !== "childList") window.touched.changed++;
        else if (record.target === list || record.target.parentElement === list) {
          window.touched.added += rows(record.addedNodes);
          window.touched.removed += rows(record.removedNodes);
        } else window.touched.changed++;
      }
    });
    window.touchedObserver.observe(list, { childList: true, subtree: true, attributes: true, characterData: true });
  });
  state.version = 2;
  const refreshStart = Date.now();
  state.stream.response.write('data: {"type":"feed_items_updated"}\n\n');
  const refreshEnd = await page.evaluate(() => window.when(() => document.querySelector(".feed-item__title")?.textContent.startsWith("Item new-2:")));
  const refresh = { ms: refreshEnd - refreshStart, ...(await page.evaluate(() => window.touched)) };

  // A chip press: over when the feed has announced its result and the frame after the one that
  // laid it out has come (the plain page's filter is timed the same way). The refresh's mutation
  // observer is gone by then: it would add its own work to the page's.
  await page.evaluate(() => window.touchedObserver.disconnect());
  const chip = page.locator(".feed-chip").nth(1);
  const expected = Number(await chip.locator(".feed-chip__count").textContent());
  const site = (await chip.locator(".feed-chip__label").textContent()).trim();
  // The press is a plain mouse click where the chip is: Playwright's own checks before a
  // locator's click run in the page and would be counted as the page's work.
  const box = await chip.boundingBox();
  const chipStart = await page.evaluate(() => performance.timeOrigin + performance.now());
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  const chipEnd = await page.evaluate(() =>
    window
      .when(() => / items shown$/.test(document.querySelector('section[aria-labelledby="feed-caption"] [role="status"]')?.textContent ?? ""))
      .then(() => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now())))),
  );
  const chipFigures = await page.evaluate(
    ([from, to]) => ({
      longest: window.longestSince(from, to),
      gaps: window.gapsSince(from, to),
      shown: document.querySelectorAll(".feed-item:not([hidden])").length,
      hidden: document.querySelectorAll(".feed-item[hidden]").length,
    }),
    [chipStart, chipEnd],
  );
  return { ...result, refresh, chip: { ms: chipEnd - chipStart, expected, site, ...chipFigures } };
}

/** Runs `measure` under a Chromium trace of `page` and prints its long tasks. */
async function tracedFigures(browser, page, measure) {
  const { result, events } = await traced(browser, page, measure);
  console.log(longTaskReport(events).join("\n") || "no task over 50 ms in the trace");
  return result;
}

/** The plain page with `count` items, and then its filter for `site` (the real page's first chip). */
async function plainFeed(browser, origin, count, { throttle = 1, site = "site0.example" } = {}) {
  state.items = count;
  // The items the real page holds at its chip press: the two of its refresh on top.
  state.version = 2;
  const page = await timedPage(browser, undefined, throttle);
  await page.goto(`${origin}/plain.html`, { waitUntil: "commit" });
  await page.waitForFunction(() => typeof window.plainFeed === "function");
  await page.evaluate(() => window.plainFeed());
  const ms = await page.evaluate(() => performance.now());
  await page.waitForTimeout(100);
  const chip = await page.evaluate((name) => window.plainChip(name), site);
  await page.close();
  return { ms, chip };
}

/** The stream offered at `rate`: how late the last event takes effect, the longest task and frame gap, the reloads. */
async function realStream(browser, origin, rate, { trace = false, throttle = 1 } = {}) {
  state.items = 20;
  state.version = 0;
  state.maxInFlight = 0;
  state.reloads = 0;
  state.stream = null;
  const page = await timedPage(browser, undefined, throttle);
  await page.goto(`${origin}/topic/1`);
  await page.waitForFunction(() => document.querySelectorAll(".feed-item").length >= 20);
  await waitFor(() => state.stream !== null, "the page's update stream");
  await page.waitForTimeout(300);
  const count = rate * STREAM_SECONDS;
  const lines = streamEvents(count);
  state.reloads = 0;
  const measure = async () => {
    const seen = page.evaluate(
      (text) => window.when(() => document.querySelector(".search-card:last-child .search-card__query-text")?.textContent === text),
      `final ${FINAL_SEARCHES}`,
    );
    const offeredFrom = Date.now();
    const lastSent = await offer(lines, rate);
    const lastSeen = await seen;
    return { offeredFrom, lastSent, lastSeen };
  };
  const { offeredFrom, lastSent, lastSeen } = trace ? await tracedFigures(browser, page, measure) : await measure();
  // The trailing reload after the burst belongs to it: wait until the reloads have settled.
  await page.waitForTimeout(1500);
  await waitFor(() => state.inFlight === 0, "the last reload");
  const figures = await page.evaluate(
    ([from, to]) => ({
      longest: window.longestSince(from, to),
      gaps: window.gapsSince(from, to),
      queries: Array.from(document.querySelectorAll(".search-card__query-text"), (query) => query.textContent),
    }),
    [offeredFrom, lastSeen],
  );
  await page.close();
  const expected = Array.from({ length: FINAL_SEARCHES }, (_, n) => `final ${n + 1}`);
  const inOrder = JSON.stringify(figures.queries) === JSON.stringify(expected);
  const seconds = (lastSeen - offeredFrom) / 1000;
  return { lateMs: lastSeen - lastSent, longest: figures.longest, gaps: figures.gaps, inOrder, reloads: state.reloads, seconds, maxInFlight: state.maxInFlight, count };
}

async function plainStream(browser, origin, rate, throttle = 1) {
  state.stream = null;
  const page = await timedPage(browser, undefined, throttle);
  await page.goto(`${origin}/plain.html`);
  await page.waitForFunction(() => typeof window.plainStream === "function");
  page.evaluate(() => window.plainStream()).catch(() => {}); // ends with the page
  await waitFor(() => state.stream !== null, "the plain page's stream");
  const count = rate * STREAM_SECONDS;
  const seen = page.evaluate((text) => window.when(() => document.getElementById("search").textContent === text), `final ${FINAL_SEARCHES}`);
  const offeredFrom = Date.now();
  const lastSent = await offer(streamEvents(count), rate);
  const lastSeen = await seen;
  const longest = await page.evaluate(([from, to]) => window.longestSince(from, to), [offeredFrom, lastSeen]);
  await page.close();
  return { lateMs: lastSeen - lastSent, longest };
}

const fmt = (ms) => `${Math.round(ms)} ms`;

async function waitFor(check, what, ms = 30_000) {
  const until = Date.now() + ms;
  while (!check()) {
    if (Date.now() > until) throw new Error(`bench/topic: timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 10));
  }
}

const fmtGaps = (runs) =>
  `longest frame gap ${fmt(median(runs.map((r) => r.longest)))} median, ${fmt(worst(runs.map((r) => r.longest)))} worst (goal <= ${GOALS.gapMs}), ` +
  `${worst(runs.map((r) => r.over50))} gaps over 50 ms at worst`;

/** Feeds of each length, `rounds` times against the plain page; prints the figures. */
async function feedRounds(browser, origin, missed, rounds, throttle) {
  const run = throttle > 1 ? `, processor throttled ${throttle}x` : "";
  for (const count of FEEDS) {
    const real = [];
    const plain = [];
    for (let r = 0; r < rounds; r++) {
      real.push(await realFeed(browser, origin, count, { throttle }));
      plain.push(await plainFeed(browser, origin, count, { throttle, site: real[r].chip.site }));
      console.error(`bench/topic: feed of ${count}${run}, round ${r + 1}: ${Math.round(real[r].ms)} ms against ${Math.round(plain[r].ms)} ms; chip ${real[r].chip.site}: ${real[r].chip.shown} of ${real[r].chip.expected} shown against ${plain[r].chip.shown}`);
    }
    const ratios = real.map((r, i) => r.ms / plain[i].ms);
    const chipRatios = real.map((r, i) => r.chip.ms / plain[i].chip.ms);
    const longest = worst(real.map((r) => r.longest));
    const gaps = real.map((r) => r.gaps);
    const firstPaint = median(real.map((r) => r.firstPaint));
    const refresh = real[Math.floor(rounds / 2)].refresh;
    const chipLongest = worst(real.map((r) => r.chip.longest));
    const chipGaps = real.map((r) => r.chip.gaps);
    const chipRight = real.every((r) => r.chip.shown === r.chip.expected && plain.every((p) => p.chip.shown === r.chip.expected));
    const ok =
      median(ratios) <= GOALS.feedRatio &&
      longest <= GOALS.longTaskMs &&
      worst(gaps.map((g) => g.longest)) <= GOALS.gapMs &&
      refresh.removed === 0 &&
      refresh.added === 2 &&
      median(chipRatios) <= GOALS.chipRatio &&
      chipLongest <= Math.max(GOALS.longTaskMs, 1.5 * worst(plain.map((p) => p.chip.longest))) &&
      chipRight;
    if (!ok) missed.push(`feed of ${count}${run}`);
    console.log(
      `feed of ${count.toLocaleString("en-US")} items${run}: all rows drawn ${fmt(median(real.map((r) => r.ms)))} from navigation, plain page ${fmt(median(plain.map((r) => r.ms)))}, ` +
        `ratio ${median(ratios).toFixed(2)} median, ${worst(ratios).toFixed(2)} worst (goal <= ${GOALS.feedRatio}); ` +
        `longest task while filling ${fmt(longest)} worst (goal <= ${GOALS.longTaskMs}); ${fmtGaps(gaps)}; ` +
        `after the page's first paint with the first rows (its longest task ${fmt(firstPaint)}, median); ` +
        `refresh with 2 new items: ${fmt(refresh.ms)}, rows added ${refresh.added}, removed ${refresh.removed}, nodes changed ${refresh.changed}; ` +
        `chip press: ${fmt(median(real.map((r) => r.chip.ms)))} until every row shows it and its count is announced, plain page ${fmt(median(plain.map((p) => p.chip.ms)))}, ` +
        `ratio ${median(chipRatios).toFixed(2)} median, ${worst(chipRatios).toFixed(2)} worst (goal <= ${GOALS.chipRatio}); ` +
        `${real[0].chip.shown} rows shown (${chipRight ? "right" : "WRONG"}), longest task ${fmt(chipLongest)} worst, plain page ${fmt(worst(plain.map((p) => p.chip.longest)))} ` +
        `(the browser's own work of hiding the rows, beyond the page's reach), ${fmtGaps(chipGaps)} ` +
        `${ok ? "ok" : "MISSED"} (${rounds} runs)`,
    );
  }
}

/** The stream at each rate, `rounds` times against the plain page; prints the figures. */
async function streamRounds(browser, origin, missed, rounds, throttle) {
  const run = throttle > 1 ? `, processor throttled ${throttle}x` : "";
  for (const rate of STREAM_RATES) {
    const real = [];
    const plain = [];
    for (let r = 0; r < rounds; r++) {
      real.push(await realStream(browser, origin, rate, { throttle }));
      plain.push(await plainStream(browser, origin, rate, throttle));
      console.error(`bench/topic: stream at ${rate}/s${run}, round ${r + 1}: ${Math.round(real[r].lateMs)} ms late against ${Math.round(plain[r].lateMs)} ms`);
    }
    const late = median(real.map((r) => r.lateMs));
    const longest = worst(real.map((r) => r.longest));
    const gaps = real.map((r) => r.gaps);
    const inOrder = real.every((r) => r.inOrder);
    const maxInFlight = worst(real.map((r) => r.maxInFlight));
    // One a second, and the trailing one after the burst.
    const reloadsOk = real.every((r) => r.reloads <= Math.ceil(r.seconds * GOALS.reloadsPerSecond) + 1);
    const ok = late <= GOALS.lateMs && longest <= GOALS.longTaskMs && worst(gaps.map((g) => g.longest)) <= GOALS.gapMs && inOrder && maxInFlight <= 1 && reloadsOk;
    if (!ok) missed.push(`stream at ${rate}/s${run}`);
    console.log(
      `stream of ${real[0].count.toLocaleString("en-US")} events offered at ${rate.toLocaleString("en-US")}/s${run}: last event took effect ${fmt(late)} after it was sent (median, ` +
        `${fmt(worst(real.map((r) => r.lateMs)))} worst; goal <= ${GOALS.lateMs}), plain page ${fmt(median(plain.map((r) => r.lateMs)))}; ` +
        `longest task ${fmt(longest)} worst (goal <= ${GOALS.longTaskMs}), plain page ${fmt(worst(plain.map((r) => r.longest)))}; ${fmtGaps(gaps)}; ` +
        `every event applied in order: ${inOrder ? "yes" : "NO"}; topic reloads ${worst(real.map((r) => r.reloads))} at worst in ${worst(real.map((r) => r.seconds)).toFixed(1)} s ` +
        `(goal: at most one a second and a trailing one), at most ${maxInFlight} at once (goal 1) ${ok ? "ok" : "MISSED"} (${rounds} runs)`,
    );
  }
}

const { origin } = service;
const browser = await launchChromium();
const missed = [];
console.log(`load average before: ${loadAverage()}`);
try {
  // Warm the caches (files, Chromium) once.
  await realFeed(browser, origin, 100);
  await plainFeed(browser, origin, 100);
  if (process.env.KESTRANE_BENCH_TRACE) {
    // Diagnosis only: one traced run of each, no goals.
    console.log("feed of 10,000 items, traced:", JSON.stringify(await realFeed(browser, origin, 10_000, { trace: true })));
    console.log("stream, traced:", JSON.stringify(await realStream(browser, origin, 8000, { trace: true })));
  } else {
    // KESTRANE_BENCH_ONLY=feed or =stream runs that part alone.
    const only = process.env.KESTRANE_BENCH_ONLY;
    for (const [rounds, throttle] of [
      [ROUNDS, 1],
      [THROTTLED_ROUNDS, THROTTLE],
    ]) {
      if (rounds === 0) continue;
      if (only !== "stream") await feedRounds(browser, origin, missed, rounds, throttle);
      if (only !== "feed") await streamRounds(browser, origin, missed, rounds, throttle);
    }
  }
} finally {
  await browser.close();
  service.close();
  console.log(`load average after: ${loadAverage()}`);
}
if (missed.length > 0) {
  console.log(`bench/topic: goals missed: ${missed.join(", ")}`);
  process.exit(1);
}
if (!process.env.KESTRANE_BENCH_TRACE) console.log("bench/topic: goals met");
