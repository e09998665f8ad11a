// Benchmark page: the aggregated feed drawn from 2,000 items, and a 10,000-event update stream
// handled by the page's own reader, event handler and components. Figures come from window.bench.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { useState } from "react";
import type { FeedItem, TopicUpdateEvent } from "../../ui/api/records";
import { readTopicUpdates, subscribeToTopicUpdates } from "../../ui/api/topicUpdates";
import { AggregatedFeed } from "../../ui/topic/AggregatedFeed";
import { ExecutiveSummary } from "../../ui/topic/ExecutiveSummary";
import { SearchCard } from "../../ui/topic/SearchCard";
import { TopicFigures } from "../../ui/topic/TopicFigures";
import { applyTopicEvent, type LiveState } from "../../ui/topic/topicEvents";
import type { Topic } from "../../ui/api/records";
import "../../ui/topic/topic.css";

declare global {
  interface Window {
    bench: Record<string, (...args: never[]) => unknown>;
  }
}

function feedItems(count: number, sites: number): FeedItem[] {
  return Array.from({ length: count }, (_, i) => ({
    time: `${String(i % 24).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}`,
    title: `Item ${i}: a headline of ordinary length about the topic`,
    summary: "A summary of two sentences that the feed cuts after two lines. It says what happened and why it matters.",
    sources:
      i % 5 === 0
        ? [{ url: `https://www.site${i % sites}.example/a/${i}` }, { url: `https://site${(i + 7) % sites}.example/b/${i}` }]
        : [{ url: `https://www.site${i % sites}.example/a/${i}` }],
    tags: [{ label: "Markets", color: "blue" }],
  }));
}

const container = () => {
  const element = document.createElement("div");
  document.body.append(element);
  return element;
};

/** Resolves once `host` holds `count` feed rows (the feed draws a long list in steps). */
function allRows(host: HTMLElement, count: number): Promise<void> {
  return new Promise((resolve) => {
    const check = () => host.querySelectorAll(".feed-item").length >= count;
    if (check()) return resolve();
    const observer = new MutationObserver(() => {
      if (!check()) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(host, { childList: true, subtree: true });
  });
}

/**
 * Time to group the feed and draw its first screenful (rendered and laid out), then until all rows
 * are in the DOM with the longest main-thread task meanwhile; then a refresh with new records of the
 * same items, and a filter chip press.
 * Reference: the same items as bare DOM rows, all of them, rendered and laid out.
 */
async function feed(runs: number) {
  const firstTimes: number[] = [];
  const allTimes: number[] = [];
  const longestTasks: number[] = [];
  const chipTimes: number[] = [];
  const refreshTimes: number[] = [];
  const bareTimes: number[] = [];
  let firstRows = 0;
  for (let r = 0; r < runs; r++) {
    // Fresh records every run: nothing computed for one run is reused by the next.
    const items = feedItems(2000, 50);
    const host = container();
    const root = createRoot(host);
    const tasks: PerformanceEntry[] = [];
    const observer = new PerformanceObserver((list) => void tasks.push(...list.getEntries()));
    observer.observe({ type: "longtask", buffered: false });
    let t0 = performance.now();
    flushSync(() => root.render(<AggregatedFeed items={items} />));
    void host.getBoundingClientRect().height;
    firstTimes.push(performance.now() - t0);
    const rows = host.querySelectorAll(".feed-item");
    firstRows = rows.length;
    if (rows.length === 0 || rows[rows.length - 1].getBoundingClientRect().bottom < innerHeight) {
      throw new Error(`the first ${rows.length} rows do not fill the screen`);
    }
    await allRows(host, 2000);
    const tAll = performance.now();
    allTimes.push(tAll - t0);
    // Long tasks are reported after they end: wait for those begun before the last row came.
    await new Promise((resolve) => setTimeout(resolve, 50));
    observer.disconnect();
    const during = tasks.filter((task) => task.startTime >= t0 && task.startTime < tAll);
    longestTasks.push(Math.max(0, ...during.map((task) => task.duration)));
    const drawn = host.querySelectorAll(".feed-item").length;
    if (drawn !== 2000) throw new Error(`the feed drew ${drawn} rows`);

    // A refresh: new records of the same items replace the feed; every row stays drawn.
    const refreshed = feedItems(2000, 50);
    t0 = performance.now();
    flushSync(() => root.render(<AggregatedFeed items={refreshed} />));
    void host.getBoundingClientRect().height;
    refreshTimes.push(performance.now() - t0);
    const kept = host.querySelectorAll(".feed-item").length;
    if (kept !== 2000) throw new Error(`a refresh left ${kept} rows`);

    // A chip press, then back to "All": each drawn at once, up to its first screenful.
    const chips = host.querySelectorAll<HTMLButtonElement>(".feed-chip");
    for (const chip of [chips[1], chips[0]]) {
      t0 = performance.now();
      // As for a real click: React draws a discrete event's update before the page paints.
      flushSync(() => chip.click());
      void host.getBoundingClientRect().height;
      chipTimes.push(performance.now() - t0);
    }
    root.unmount();
    host.remove();

    const bare = container();
    t0 = performance.now();
    for (const item of items) {
      const row = document.createElement("div");
      row.textContent = `${item.time} ${item.title} ${item.summary}`;
      bare.append(row);
    }
    void bare.getBoundingClientRect().height;
    bareTimes.push(performance.now() - t0);
    bare.remove();
  }
  const median = (list: number[]) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];
  return {
    feedMs: median(firstTimes),
    firstRows,
    allMs: median(allTimes),
    longestTaskMs: median(longestTasks),
    chipMs: median(chipTimes),
    refreshMs: median(refreshTimes),
    bareMs: median(bareTimes),
  };
}

/** A stream of runs: each ~25 events with a task id, ending in agent_done; `count` events in all. */
function streamText(count: number): string {
  const lines: string[] = [];
  let run = 0;
  while (lines.length < count) {
    const task = `run-${run++}`;
    const events: object[] = [{ type: "agent_started" }, { type: "phase", name: "Planning the research" }, { type: "think", content: "Looking for news" }];
    for (let s = 0; s < 2; s++) {
      const query = `query ${run}.${s}`;
      const articles = [1, 2, 3].map((a) => ({ url: `https://site${a}.example/${run}/${s}`, title: `Article ${a}`, source: `site${a}.example` }));
      events.push({ type: "iteration", n: s + 1, max: 2 }, { type: "tool_call", tool: "search_news", args: { query, max_results: 4 } });
      events.push({ type: "search_news", status: "searching", query }, { type: "search_news", status: "found", query, articles });
      events.push({ type: "search_news", status: "crawling", query, urls_to_crawl: 3 });
      for (const article of articles) events.push({ type: "search_news", status: "article_ready", query, url: article.url });
      events.push({ type: "search_news", status: "content_ready", query });
    }
    events.push({ type: "feed_items_updated", count: 6 }, { type: "agent_done" });
    for (const event of events) if (lines.length < count) lines.push(`data: ${JSON.stringify({ ...event, task_id: task })}\n\n`);
  }
  return lines.join("");
}

const topic: Topic = {
  name: "Bench",
  status: { active: true, label: "Monitoring" },
  insights: 0,
  lastScan: "Just now",
  executiveSummary: { text: "Summary", points: [] },
  news: [],
};

/** The live part of the topic page, driven by the page's event handler. */
function LiveView({ onReady }: { onReady: (apply: (event: TopicUpdateEvent) => void) => void }) {
  const [state, setState] = useState<LiveState>({
    topic,
    agentRunning: false,
    agentLog: [],
    searchBlocks: [],
    sending: false,
    awaitingReply: false,
    thinkingText: "",
  });
  let current = state;
  onReady((event) => {
    current = applyTopicEvent(current, event).state;
    setState(current);
  });
  return (
    <div>
      <TopicFigures topic={state.topic ?? topic} agentRunning={state.agentRunning} />
      {state.searchBlocks.map((block, index) => (
        <SearchCard key={index} block={block} onToggle={() => {}} />
      ))}
      <ExecutiveSummary summary={topic.executiveSummary} agentLog={state.agentLog} agentRunning={state.agentRunning} />
    </div>
  );
}

/** Events per second through subscribeToTopicUpdates and the handler, the reader alone as reference. */
async function stream(count: number) {
  const text = streamText(count);
  // Reference: the same body through the line reader with a handler that only counts.
  let bare = 0;
  let t0 = performance.now();
  await readTopicUpdates(new Response(text).body!, () => void bare++);
  const bareMs = performance.now() - t0;

  const tasks: PerformanceEntry[] = [];
  const observer = new PerformanceObserver((list) => void tasks.push(...list.getEntries()));
  observer.observe({ type: "longtask", buffered: false });
  let handled = 0;
  let apply: (event: TopicUpdateEvent) => void = () => {};
  const root = createRoot(container());
  flushSync(() => root.render(<LiveView onReady={(f) => (apply = f)} />));
  // The set-up above (the reference's last slice, the first render) ends its task here: only
  // tasks that run while the stream is handled count.
  await new Promise((resolve) => setTimeout(resolve, 0));
  t0 = performance.now();
  await new Promise<void>((resolve) => {
    subscribeToTopicUpdates(
      "1",
      (event) => {
        handled++;
        apply(event);
      },
      { onEnd: resolve },
    );
  });
  await new Promise((resolve) => setTimeout(resolve, 0));
  const ms = performance.now() - t0;
  await new Promise((resolve) => setTimeout(resolve, 100));
  observer.disconnect();
  root.unmount();
  const during = tasks.filter((task) => task.startTime + task.duration > t0 && task.startTime < t0 + ms);
  return { count, handled, bare, ms, bareMs, longestTaskMs: Math.max(0, ...during.map((task) => task.duration)) };
}

window.bench = { feed, stream, streamText };
