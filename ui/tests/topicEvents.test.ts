// @vitest-environment node
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import type { SearchProgressEntry, Topic, TopicUpdateEvent } from "../api/records";
import { applySearchEvent, blocksFromProgress, searchFooterText, type SearchBlock } from "../topic/searchBlocks";
import { applyTopicEvent, applyTopicEvents, logLine, mergeAgentLog, type LiveState } from "../topic/topicEvents";

const topic = { name: "Old", executiveSummary: { text: "", points: [] }, news: [] } as unknown as Topic;
const idle: LiveState = {
  topic,
  agentRunning: false,
  agentLog: ["earlier"],
  searchBlocks: [],
  sending: false,
  awaitingReply: false,
  thinkingText: "",
};
const waiting: LiveState = { ...idle, sending: true, awaitingReply: true, thinkingText: "hmm" };
const block = (query: string, extra: Partial<SearchBlock> = {}): SearchBlock => ({
  query,
  status: "searching",
  articles: [],
  expanded: true,
  articleStatuses: {},
  ...extra,
});

// The agent log's cases, one table with the reference service's tests.
const agentLogLines = JSON.parse(
  readFileSync(resolve(__dirname, "../../common/tests/agent_log_lines.json"), "utf8"),
) as { event: TopicUpdateEvent; line: string }[];

describe("log lines", () => {
  it.each(agentLogLines.map(({ event, line }) => [event, line] as const))("%j", (event, line) => {
    expect(logLine(event)).toBe(line);
  });
});

describe("the event handler", () => {
  it.each<[string, LiveState, TopicUpdateEvent, Partial<LiveState>, string, boolean]>([
    // name, state before, event, changed state, topic reload, conversation reload
    ["agent_started of a run", idle, { type: "agent_started", task_id: "t1" }, { agentRunning: true, agentLog: ["earlier", "✨ [agent_started] "] }, "none", false],
    // A new stream's word that a run is under way: what the run logged before it comes with the topic.
    ["agent_started without a task id", idle, { type: "agent_started" }, { agentRunning: true }, "topicAndLog", false],
    [
      "agent_done without a chat wait",
      { ...idle, agentRunning: true, searchBlocks: [block("q")] },
      { type: "agent_done" },
      { agentRunning: false, agentLog: [], searchBlocks: [] },
      "topicAndLog",
      false,
    ],
    [
      "agent_done during a chat wait ends it and is then logged",
      waiting,
      { type: "agent_done", task_id: "t1" },
      { agentLog: ["✨ [agent_done] "], sending: false, awaitingReply: false, thinkingText: "" },
      "topicAndLog",
      true,
    ],
    ["think during a chat wait feeds the bubble, not the log", waiting, { type: "think", task_id: 1, content: "Rates" }, { thinkingText: "Rates" }, "none", false],
    ["think without a wait goes to the log only", idle, { type: "think", task_id: 1, content: "Rates" }, { agentLog: ["earlier", "💭 Rates"] }, "none", false],
    ["no task_id, no log line", idle, { type: "phase", name: "x" }, {}, "none", false],
    ["task_id zero counts as none", idle, { type: "phase", task_id: 0, name: "x" }, {}, "none", false],
    ["task_id empty text counts as none", idle, { type: "phase", task_id: "", name: "x" }, {}, "none", false],
    ["no log line while a reply is awaited", waiting, { type: "phase", task_id: 1, name: "x" }, {}, "none", false],
    ["feed_items_updated reloads the topic only", idle, { type: "feed_items_updated" }, {}, "topic", false],
    ["title_updated renames the topic", idle, { type: "title_updated", title: "New" }, { topic: { ...topic, name: "New" } }, "none", false],
    ["title_updated with an empty title changes nothing", idle, { type: "title_updated", title: "" }, {}, "none", false],
    ["title_updated without a topic changes nothing", { ...idle, topic: null }, { type: "title_updated", title: "New" }, {}, "none", false],
    ["search_news searching adds a block", idle, { type: "search_news", status: "searching", query: "q" }, { searchBlocks: [block("q")] }, "none", false],
    ["no_update changes nothing", idle, { type: "no_update" }, {}, "none", false],
  ])("%s", (_name, before, event, changed, reloadTopic, reloadConversation) => {
    const outcome = applyTopicEvent(before, event);
    expect(outcome.state).toEqual({ ...before, ...changed });
    expect(outcome.reloadTopic).toBe(reloadTopic);
    expect(outcome.reloadConversation).toBe(reloadConversation);
  });

  it("ignores values that are not event objects", () => {
    expect(applyTopicEvent(idle, null as unknown as TopicUpdateEvent).state).toBe(idle);
  });
});

describe("the agent log after a reload", () => {
  it.each<[string, string[], string[], string[]]>([
    // name, stored log, lines added while the reload was on its way, merged
    ["nothing live", ["a", "b"], [], ["a", "b"]],
    ["live lines the stored log holds already", ["a", "b", "c"], ["b", "c"], ["a", "b", "c"]],
    ["live lines partly stored", ["a", "b"], ["b", "c", "d"], ["a", "b", "c", "d"]],
    ["live lines written after the stored log", ["a", "b"], ["c"], ["a", "b", "c"]],
    ["a repeated line is matched at the end only", ["x", "a", "x"], ["x", "y"], ["x", "a", "x", "y"]],
    ["an empty stored log", [], ["a"], ["a"]],
  ])("%s", (_name, stored, live, merged) => {
    expect(mergeAgentLog(stored, live)).toEqual(merged);
  });
});

describe("search blocks", () => {
  const a = { url: "https://a.example/1", title: "A" };
  const b = { url: "https://b.example/2" };
  const apply = (blocks: SearchBlock[], ...events: Array<Partial<TopicUpdateEvent>>) =>
    events.reduce((current, event) => applySearchEvent(current, { type: "search_news", ...event }), blocks);

  it.each<[string, SearchBlock[], Array<Partial<TopicUpdateEvent>>, SearchBlock[]]>([
    ["crawling for an unknown query changes nothing", [block("q")], [{ status: "crawling", query: "other", urls_to_crawl: 2 }], [block("q")]],
    [
      "a second searching adds a block, later events change only the newer one",
      [],
      [
        { status: "searching", query: "q" },
        { status: "searching", query: "q" },
        { status: "found", query: "q", articles: [a] },
      ],
      [block("q"), block("q", { status: "found", articles: [a] })],
    ],
    [
      "crawling after article_ready sets every article loading again",
      [block("q", { status: "found", articles: [a, b] })],
      [
        { status: "crawling", query: "q", urls_to_crawl: 2 },
        { status: "article_ready", query: "q", url: a.url },
        { status: "crawling", query: "q", urls_to_crawl: 2 },
      ],
      [block("q", { status: "crawling", articles: [a, b], urlsToCrawl: 2, articleStatuses: { [a.url]: "loading", [b.url]: "loading" } })],
    ],
    [
      "article_ready marks a URL outside the articles too; without url nothing",
      [block("q")],
      [
        { status: "article_ready", query: "q", url: "https://c.example" },
        { status: "article_ready", query: "q" },
      ],
      [block("q", { articleStatuses: { "https://c.example": "done" } })],
    ],
    [
      "content_ready marks the block and its known URLs done",
      [block("q", { status: "crawling", articles: [a, b], articleStatuses: { [a.url]: "loading" } })],
      [{ status: "content_ready", query: "q" }],
      [block("q", { status: "done", articles: [a, b], articleStatuses: { [a.url]: "done" } })],
    ],
    ["an unknown status changes nothing", [block("q")], [{ status: "odd", query: "q" }], [block("q")]],
  ])("%s", (_name, before, events, after) => {
    expect(apply(before, ...events)).toEqual(after);
  });

  it("stored progress becomes blocks", () => {
    const entries: SearchProgressEntry[] = [
      { query: "r", status: "article_ready", articles: [a, b], done_urls: [a.url], urls_to_crawl: 2 },
      { query: "c", status: "content_ready", articles: [a], urls_to_crawl: 1 },
      { query: "s", status: "searching", urls_to_crawl: 0 },
    ];
    expect(blocksFromProgress(entries)).toEqual([
      block("r", { status: "crawling", articles: [a, b], urlsToCrawl: 2, articleStatuses: { [a.url]: "done", [b.url]: "loading" } }),
      block("c", { status: "done", articles: [a], urlsToCrawl: 1, expanded: false, articleStatuses: { [a.url]: "done" } }),
      block("s", { urlsToCrawl: 0 }),
    ]);
  });

  it.each<[Partial<SearchBlock>, string]>([
    [{ status: "done" }, "Done"],
    [{ status: "crawling", urlsToCrawl: 1 }, "Reading 1 page…"],
    [{ status: "crawling", urlsToCrawl: 3 }, "Reading 3 pages…"],
    [{ status: "crawling" }, "Reading  pages…"],
    [{ status: "found" }, "Saving articles…"],
    [{ status: "searching" }, "Searching…"],
  ])("footer %j", (extra, text) => {
    expect(searchFooterText(block("q", extra))).toBe(text);
  });
});

describe("a batch of events", () => {
  const events: TopicUpdateEvent[] = [
    { type: "think", task_id: "a", content: "before" },
    { type: "agent_started" },
    { type: "search_news", status: "searching", query: "q" },
    { type: "feed_items_updated", task_id: "a" },
    { type: "agent_done", task_id: "a" },
    { type: "phase", task_id: "b", name: "after" },
    { type: "title_updated", title: "New" },
    { type: "think", content: "no task id" },
  ];

  it.each<[string, LiveState]>([
    ["idle", idle],
    ["during a chat wait", waiting],
  ])("ends as the events one by one would, %s, with the strongest reloads asked", (_name, start) => {
    let state = start;
    let reloadTopic = "none";
    let reloadConversation = false;
    for (const event of events) {
      const outcome = applyTopicEvent(state, event);
      state = outcome.state;
      if (outcome.reloadTopic === "topicAndLog" || reloadTopic === "none") reloadTopic = outcome.reloadTopic === "none" ? reloadTopic : outcome.reloadTopic;
      reloadConversation ||= outcome.reloadConversation;
    }
    const batch = applyTopicEvents(start, events);
    expect(batch.state).toEqual(state);
    expect([batch.reloadTopic, batch.reloadConversation, batch.applied]).toEqual([reloadTopic, reloadConversation, events.length]);
    expect(start.agentLog).toEqual(["earlier"]);
  });

  it("stops at a deadline already passed after its first 64 events; the rest applies after", () => {
    const many: TopicUpdateEvent[] = Array.from({ length: 200 }, (_, n) => ({ type: "phase", task_id: "t", name: String(n) }));
    const first = applyTopicEvents(idle, many, 0);
    expect(first.applied).toBe(64);
    const rest = applyTopicEvents(first.state, many.slice(first.applied));
    expect(rest.state.agentLog).toEqual(["earlier", ...many.map((_, n) => `📋 ${n}`)]);
  });
});
