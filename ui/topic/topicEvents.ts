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

/** The page's state after one event, with the reloads it asks for. Non-object values change nothing. */
export function applyTopicEvent(previous: LiveState, event: TopicUpdateEvent): EventOutcome {
  const outcome: EventOutcome = { state: previous, reloadTopic: "none", reloadConversation: false };
  if (event === null || typeof event !== "object" || Array.isArray(event)) return outcome;
  let state = previous;
  switch (event.type) {
    case "agent_started":
      state = { ...state, agentRunning: true };
      break;
    case "agent_done":
      state = { ...state, agentRunning: false, agentLog: [], searchBlocks: [] };
      if (state.awaitingReply) {
        state = { ...state, thinkingText: "", sending: false, awaitingReply: false };
        outcome.reloadConversation = true;
      }
      outcome.reloadTopic = "topicAndLog";
      break;
    case "think":
      if (state.awaitingReply) state = { ...state, thinkingText: text(event.content) };
      break;
    case "feed_items_updated":
      outcome.reloadTopic = "topic";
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
  if (event.task_id && !state.awaitingReply) state = { ...state, agentLog: [...state.agentLog, logLine(event)] };
  outcome.state = state;
  return outcome;
}
