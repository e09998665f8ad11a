// Today as users meet it: the built UI in Chromium against the reference service, an account of
// 200 topics of 200 items each that the UI itself has put into its local store (its background
// fill, which takes the items it meets first as seen); then the service's rescans add items to
// every topic, and Today, opened again after a while, asks for its stored topics again and lists
// the new ones. Then, in the same run:
//   the route "/" opened from the Calendar by the sidebar's Overview link: from the click until
//     the "New since your last visit" list is on screen (goal 300 ms), the longest task from the
//     click until a second after it (goal 50 ms), and how many topics the list holds then and a
//     second later (drawn at once, or topic by topic);
//   a plain page on the same origin, with the same style sheet, drawing the same list (the names,
//     counts and stories the real page showed) from data in the page: the floor of the drawing,
//     and the ratio against it;
//   a start of the window at "/": from the UI's script arriving until the list is on screen.
// Prints medians and the worst run with the load average; exits 1 when a goal is missed.
//
// Usage: node bench/today/bench.mjs [build-dir]
import { resolve } from "node:path";
import { loadAverage, median, worst } from "../common/pageTiming.mjs";
import { serviceBinary, signIn, startService } from "../common/service.mjs";
import { firstTreeRow, launchChromium, needBuiltUi, signedInPage, storedCount, uiStyleSheet, waitUntil } from "../common/uiBench.mjs";

const ROUNDS = Number(process.env.KESTRANE_BENCH_ROUNDS ?? 7);
const TOPICS = 200;
const ITEMS = 200;
const GOALS = { shownMs: 300, longTaskMs: 50 };
/** The service's rescans: each gives every topic two new items. */
const RESCAN_SECONDS = 30;
/** How long after the list is on screen the page is watched for long tasks and more topics. */
const SETTLE_MS = 1000;

needBuiltUi("bench/today");
const binary = serviceBinary(resolve(process.argv[2] ?? "../build"), "bench/today");

/**
 * Runs in the page: the "New since your last visit" list as it is on screen now: its topics (name
 * and count) and the stories under each (their text), or the section's text when it lists none.
 */
function todayList() {
  const caption = [...document.querySelectorAll("h2")].find((h) => h.textContent.trim() === "New since your last visit");
  const section = caption?.closest("section") ?? null;
  const topics = [...(section?.querySelectorAll("li:has(> h3)") ?? [])].map((topic) => ({
    heading: [...topic.querySelector("h3").children].map((part) => part.textContent.trim()),
    stories: [...topic.querySelectorAll("li")].map((story) => [...story.children].map((part) => part.textContent.trim())),
  }));
  return { topics, text: section?.textContent.trim() ?? null };
}

/**
 * Runs in the page: the time of the next frame. Asked for in the frame at which a change is first
 * in the document, the frame after the one that lays it out and paints it: "on screen" here.
 */
function nextFrame() {
  return new Promise((done) => requestAnimationFrame(() => done(performance.timeOrigin + performance.now())));
}

/** Runs in the page: when the list, with a topic and its stories, is on screen (see nextFrame). */
const listShown = async () => {
  const shown = await window.when(() => {
    const { topics } = window.todayList();
    return topics.length > 0 && topics[0].stories.length > 0;
  });
  return Number.isNaN(shown) ? shown : window.nextFrame();
};

/** The plain reference: the same topics and stories, as lists of links with the UI's style sheet. */
function plainPage(topics) {
  return `<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="${uiStyleSheet()}">
<body><main style="max-width:48rem;margin:0 auto;padding:2rem"><section class="today__section"><h2 class="today__caption">New since your last visit</h2><ul class="today__topics" id="list"></ul></section></main>
<script>
const topics = ${JSON.stringify(topics).replace(/</g, "\\u003c")};
window.plainList = async () => {
  const start = performance.now();
  const list = document.getElementById("list");
  for (const topic of topics) {
    const li = document.createElement("li"); li.className = "today-topic";
    const h3 = document.createElement("h3"); h3.className = "today-topic__heading";
    const name = document.createElement("a"); name.className = "today-topic__name"; name.href = "#"; name.textContent = topic.heading[0];
    const count = document.createElement("span"); count.className = "today-topic__count"; count.textContent = topic.heading[1] ?? "";
    h3.append(name, count);
    const stories = document.createElement("ul"); stories.className = "today-topic__stories";
    for (const [title, meta] of topic.stories) {
      const story = document.createElement("li"); story.className = "today-story";
      const a = document.createElement("a"); a.className = "today-story__title"; a.href = "#"; a.textContent = title;
      const span = document.createElement("span"); span.className = "today-story__meta"; span.textContent = meta ?? "";
      story.append(a, span); stories.append(story);
    }
    li.append(h3, stories); list.append(li);
  }
  // The frame that draws the list, then the one after it, as for the real page.
  await window.nextFrame();
  const shown = await window.nextFrame();
  await new Promise((done) => setTimeout(done, 200)); // long tasks are reported a moment later
  return { ms: shown - performance.timeOrigin - start, longest: window.longestSince(performance.timeOrigin + start, shown) };
};
</script>`;
}

const fmt = (ms) => `${Math.round(ms)} ms`;
const service = await startService(binary, { benchAccount: `${TOPICS}x${ITEMS}`, args: ["--rescan-seconds", String(RESCAN_SECONDS)] });
const browser = await launchChromium();
const missed = [];
console.log(`load average before: ${loadAverage()}`);
try {
  const { token, user } = await signIn(service.origin);
  const page = await signedInPage(browser, { user, token });
  await page.addInitScript({ content: `window.todayList = ${todayList.toString()}; window.nextFrame = ${nextFrame.toString()};` });

  // The UI fills its store in the background, a topic at a time while the page is idle.
  const started = Date.now();
  await page.goto(`${service.origin}/`);
  await firstTreeRow(page);
  await waitUntil(async () => (await storedCount(page, user.id, "topics")) >= TOPICS, `${TOPICS} topics in the local store`, 300_000, 500);
  console.log(`the UI's background fill stored ${TOPICS} topics of ${ITEMS} items in ${((Date.now() - started) / 1000).toFixed(1)} s`);

  // Today opened now and again, as a user comes back to it, until it lists every topic: the
  // service's rescans have added items, and Today asks for the topics stored a while ago again.
  const sidebar = page.getByRole("complementary", { name: "Sidebar" });
  const listed = () => page.evaluate(() => window.todayList().topics.length);
  const waited = Date.now();
  await waitUntil(
    async () => {
      await sidebar.getByRole("link", { name: "Calendar" }).click();
      await sidebar.getByRole("link", { name: "Overview" }).click();
      for (const until = Date.now() + 20_000; Date.now() < until; await page.waitForTimeout(500)) if ((await listed()) >= TOPICS) return true;
      return false;
    },
    async () => `Today to list the new items of all ${TOPICS} topics (it lists ${await listed()}; it says ${JSON.stringify((await page.evaluate(() => window.todayList())).text?.slice(0, 200))})`,
    360_000,
    0,
  );
  console.log(`Today listed the new items of ${await listed()} topics ${((Date.now() - waited) / 1000).toFixed(0)} s later (the service rescans every ${RESCAN_SECONDS} s)`);
  await page.waitForTimeout(2000); // the last refresh's answers are stored and counted

  const opened = [];
  for (let r = 0; r < ROUNDS; r++) {
    await sidebar.getByRole("link", { name: "Calendar" }).click();
    await page.waitForURL("**/calendar");
    await page.getByRole("heading", { level: 1 }).waitFor();
    await page.waitForTimeout(500); // the Calendar settles: its own work is not the route's
    const overview = await sidebar.getByRole("link", { name: "Overview" }).elementHandle();
    const figures = await page.evaluate(
      async ([link, settle]) => {
        const clicked = performance.timeOrigin + performance.now();
        link.click();
        await window.when(() => {
          const { topics } = window.todayList();
          return topics.length > 0 && topics[0].stories.length > 0;
        });
        const first = window.todayList().topics.length;
        const shown = await window.nextFrame();
        await new Promise((done) => setTimeout(done, settle));
        return { ms: shown - clicked, longest: window.longestSince(clicked, shown + settle), first, later: window.todayList().topics.length };
      },
      [overview, SETTLE_MS],
    );
    opened.push(figures);
  }
  const drawn = await page.evaluate(() => window.todayList());

  // The plain page: the same list drawn from data in the page, on the service's origin.
  await page.route(`${service.origin}/bench-plain.html`, (route) => route.fulfill({ contentType: "text/html", body: plainPage(drawn.topics) }));
  const plain = [];
  for (let r = 0; r < ROUNDS; r++) {
    await page.goto(`${service.origin}/bench-plain.html`);
    await page.waitForTimeout(300);
    plain.push(await page.evaluate(() => window.plainList()));
  }

  // A start of the window at "/": from the UI's script arriving.
  const starts = [];
  for (let r = 0; r < ROUNDS; r++) {
    await page.goto(`${service.origin}/`, { waitUntil: "commit" });
    const shown = await page.evaluate(listShown);
    starts.push(
      await page.evaluate((at) => {
        const script = performance.getEntriesByType("resource").find((entry) => /\/assets\/index-[^/]*\.js$/.test(entry.name));
        return at - performance.timeOrigin - (script?.responseEnd ?? 0);
      }, shown),
    );
  }

  const shownMs = median(opened.map((o) => o.ms));
  const longest = worst(opened.map((o) => o.longest));
  const plainMs = median(plain.map((p) => p.ms));
  const ratios = opened.map((o, i) => o.ms / plain[i].ms);
  const ok = shownMs <= GOALS.shownMs && longest <= GOALS.longTaskMs;
  if (!ok) missed.push("Today");
  const stories = drawn.topics.reduce((sum, topic) => sum + topic.stories.length, 0);
  console.log(
    `Today, ${TOPICS} topics of ${ITEMS} items stored: "/" opened from the Calendar until "New since your last visit" is on screen ${fmt(shownMs)} median, ` +
      `${fmt(worst(opened.map((o) => o.ms)))} worst (goal <= ${GOALS.shownMs}); longest task from the click to ${SETTLE_MS} ms after ${fmt(longest)} worst ` +
      `(goal <= ${GOALS.longTaskMs}) ${ok ? "ok" : "MISSED"}; topics listed then ${median(opened.map((o) => o.first))}, ${SETTLE_MS} ms later ${median(opened.map((o) => o.later))} ` +
      `(${stories} stories) (${ROUNDS} runs)`,
  );
  console.log(
    `the same list on a plain page: ${fmt(plainMs)} median, ${fmt(worst(plain.map((p) => p.ms)))} worst, longest task ${fmt(worst(plain.map((p) => p.longest)))}; ` +
      `ratio Today/plain ${median(ratios).toFixed(2)} median, ${worst(ratios).toFixed(2)} worst`,
  );
  console.log(`a start at "/": the UI's script arriving to the list on screen ${fmt(median(starts))} median, ${fmt(worst(starts))} worst`);
} finally {
  await browser.close();
  await service.stop();
  console.log(`load average after: ${loadAverage()}`);
}
if (missed.length > 0) {
  console.log(`bench/today: goals missed: ${missed.join(", ")}`);
  process.exit(1);
}
console.log("bench/today: goals met");
