// What the Chromium benchmarks measure inside a page, and how they sum it up. Imported by the
// benchmarks' bench.mjs files; not a benchmark of its own (it has no `run`).
import { loadavg } from "node:os";

/**
 * Runs in a page before its own scripts (Playwright's addInitScript): signs it in as the stand-in
 * service's user, and records long tasks from the start. Offers, with every time an epoch time in ms:
 *   window.longTasks: [{ start, duration }];
 *   window.when(check): resolves with the time of the first animation frame at which check()
 *     holds, or NaN after two minutes, so that a figure that never comes fails the run;
 *   window.longestSince(from, to = Infinity): the longest task that overlaps [from, to], or 0;
 *   window.gapsSince(from, to = Infinity): { longest, over50 }, the gaps between consecutive
 *     frames inside [from, to]: what a user sees as a stall, whatever thread caused it.
 */
function pageTiming() {
  localStorage.setItem("token", "bench");
  localStorage.setItem("user", JSON.stringify({ name: "Bench User" }));
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.longTasks.push({ start: performance.timeOrigin + entry.startTime, duration: entry.duration });
  }).observe({ type: "longtask", buffered: true });
  window.when = (check) =>
    new Promise((resolve) => {
      const until = performance.now() + 120_000;
      const poll = () =>
        check() ? resolve(performance.timeOrigin + performance.now()) : performance.now() > until ? resolve(NaN) : requestAnimationFrame(poll);
      poll();
    });
  window.longestSince = (from, to = Infinity) =>
    Math.max(0, ...window.longTasks.filter((task) => task.start + task.duration > from && task.start < to).map((task) => task.duration));
  // Every frame's time, from a requestAnimationFrame loop (which the plain pages run too).
  const frames = [];
  const frame = (time) => {
    frames.push(performance.timeOrigin + time);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.gapsSince = (from, to = Infinity) => {
    let longest = 0;
    let over50 = 0;
    for (let i = 1; i < frames.length; i++) {
      if (frames[i] <= from || frames[i - 1] >= to) continue;
      const gap = frames[i] - frames[i - 1];
      longest = Math.max(longest, gap);
      if (gap > 50) over50++;
    }
    return { longest, over50 };
  };
}

/**
 * A new page of `browser` at `viewport` with the instrument above; with `throttle` (a factor), its
 * processor slowed that many times by Chromium, so that a figure that holds only on a quick or
 * idle machine shows as such.
 */
export async function timedPage(browser, viewport = { width: 1280, height: 800 }, throttle = 1) {
  const page = await browser.newPage({ viewport });
  await page.addInitScript(pageTiming);
  if (throttle > 1) {
    const session = await page.context().newCDPSession(page);
    await session.send("Emulation.setCPUThrottlingRate", { rate: throttle });
  }
  return page;
}

/** The worst of `values`: the largest. */
export const worst = (values) => Math.max(...values);

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** The 1, 5 and 15 minute load averages, to print beside every figure. */
export const loadAverage = () =>
  loadavg()
    .map((value) => value.toFixed(2))
    .join(" ");
