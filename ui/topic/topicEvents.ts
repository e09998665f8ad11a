// How one update-stream event changes the page's live state, and the agent log's line formats.
import type { Topic, TopicUpdateEvent } from "../api/records";
import { applySearchEvent, type SearchBlock } from "./searchBlocks";

export interface LiveState {
  topic: Topic | null;
  agentRunning: boolean;
  agentLog: string[];
  searchBlocks: SearchBlock[];
  sending: boolean;
  awaitingReply: boolean;
  thinkingText: string;
}

export interface EventOutcome {
  state: LiveState;
  /** "topic": reload the topic; "topicAndLog": reload it and take its agent log as well. */
  reloadTopic: "none" | "topic" | "topicAndLog";
  reloadConversation: boolean;
}

/** A member's value as text: absent and null give "", anything else its plain text. */
function text(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return JSON.stringify(value) ?? String(value);
  return JSON.stringify(value) ?? "";
}

/** The agent log line for an event (any type), as shown in the summary box. */
export function logLine(event: TopicUpdateEvent): string {
  switch (event.type) {
    case "tool_call": {
      const tool = event.tool === undefined || event.tool === null ? "tool" : text(event.tool);
      const args = event.args !== null && typeof event.args === "object" ? Object.values(event.args) : [];
      return `🔧 ${tool}(${args.map(text).join(", ")})`;
    }
    case "phase":
      return `📋 ${text(event.name)}`;
    case "think":
      return `💭 ${text(event.content)}`;
    case "iteration":
      return `🔄 Iteration ${text(event.n)}/${text(event.max)}`;
    default: {
      const rest: Record<string, unknown> = {};
      for (const [key, value] of Object.entries(event)) if (key !== "type" && key !== "task_id") rest[key] = value;
      return `✨ [${text(event.type)}] ${Object.keys(rest).length > 0 ? JSON.stringify(rest) : ""}`;
    }
  }
}

/**
 * The agent log after a reload: the service's `stored` log, then the lines that events added
 * while the reload was on its way (`live`) and that the stored log does not already end with.
 */
export function mergeAgentLog(stored: readonly string[], live: readonly string[]): string[] {
  for (let overlap = Math.min(stored.length, live.length); overlap > 0; overlap--) {
    let same = true;
    for (let i = 0; i < overlap && same; i++) same = stored[stored.length - overlap + i] === live[i];
    if (same) return [...stored, ...live.slice(overlap)];
  }
  return [...stored, ...live];
}

/** The page's state after one event, with the reloads it asks for. Non-object values change nothing. */
export function applyTopicEvent(previous: LiveState, event: TopicUpdateEvent): EventOutcome {
  return applyTopicEvents(previous, [event]);
}

export interface BatchOutcome extends EventOutcome {
  /** How many of the events were applied (all of them unless the deadline came first). */
  applied: number;
}

const RANK = { none: 0, topic: 1, topicAndLog: 2 } as const;

/**
 * The page's state after a run of events, applied one by one in order (each sees the state the
 * one before left), with the reloads they ask for together. With a `deadline` (a
 * `performance.now()` time) it stops early once that has passed; the rest is for another call.
 * The agent log is copied once per call, however many lines the events add.
 */
export function applyTopicEvents(previous: LiveState, events: readonly TopicUpdateEvent[], deadline = Infinity): BatchOutcome {
  const outcome: BatchOutcome = { state: previous, reloadTopic: "none", reloadConversation: false, applied: 0 };
  let state = previous;
  // The agent log array this call owns and may append to; any other is copied first.
  let ownLog: string[] | null = null;
  const reload = (kind: "topic" | "topicAndLog") => {
    if (RANK[kind] > RANK[outcome.reloadTopic]) outcome.reloadTopic = kind;
  };
  for (const event of events) {
    if (outcome.applied % 64 === 0 && outcome.applied > 0 && performance.now() > deadline) break;
    outcome.applied++;
    if (event === null || typeof event !== "object" || Array.isArray(event)) continue;
    switch (event.type) {
      case "agent_started":
        state = { ...state, agentRunning: true };
        // Without a task id, a new stream says that a run is under way: the log lines it wrote
        // between the topic's answer and the stream's start come with the topic again.
        if (!event.task_id) reload("topicAndLog");
        break;
      case "agent_done":
        ownLog = [];
        state = { ...state, agentRunning: false, agentLog: ownLog, searchBlocks: [] };
        if (state.awaitingReply) {
          state = { ...state, thinkingText: "", sending: false, awaitingReply: false };
          outcome.reloadConversation = true;
        }
        reload("topicAndLog");
        break;
      case "think":
        if (state.awaitingReply) state = { ...state, thinkingText: text(event.content) };
        break;
      case "feed_items_updated":
        reload("topic");
        break;
      case "title_updated": {
        const title = text(event.title);
        if (title !== "" && state.topic) state = { ...state, topic: { ...state.topic, name: title } };
        break;
      }
      case "search_news":
        state = { ...state, searchBlocks: applySearchEvent(state.searchBlocks, event) };
        break;
    }
    if (event.task_id && !state.awaitingReply) {
      if (ownLog === null || ownLog !== state.agentLog) {
        ownLog = [...state.agentLog];
        state = { ...state, agentLog: ownLog };
      }
      ownLog.push(logLine(event));
    }
  }
  outcome.state = state;
  return outcome;
}
