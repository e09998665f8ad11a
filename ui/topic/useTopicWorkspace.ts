// The topic page's state and its wiring to the service: the load sequence, the update stream,
// the chat. Answers and events that belong to a topic no longer shown are dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError } from "../api/apiRequest";
import { failureText, isUnreachable } from "../api/failureText";
import { clearTopicConversation, getSearchProgress, getTopic, getTopicConversation, sendTopicMessage } from "../api/operations";
import type { ConversationMessage, Topic, TopicUpdateEvent } from "../api/records";
import { subscribeToTopicUpdates, type StreamEnd } from "../api/topicUpdates";
import { useLatestRequest } from "../api/useLatestRequest";
import { useAuth } from "../session/AuthProvider";
import { blocksFromProgress } from "./searchBlocks";
import { applyTopicEvents, type LiveState, mergeAgentLog } from "./topicEvents";

/** Why the topic could not be shown: it is gone, the service could not be reached, or it refused. */
export interface TopicLoadFailure {
  kind: "gone" | "unreachable" | "failed";
  /** The service's words, for "failed". */
  reason: string;
}

export function loadFailureOf(error: unknown): TopicLoadFailure {
  if (error instanceof ApiError && error.status === 404) return { kind: "gone", reason: "" };
  if (isUnreachable(error)) return { kind: "unreachable", reason: "" };
  return { kind: "failed", reason: failureText(error) };
}

export interface WorkspaceState extends LiveState {
  loading: boolean;
  loadError: TopicLoadFailure | null;
  messages: ConversationMessage[];
  chatInput: string;
  /** The update stream broke and is being opened again. */
  reconnecting: boolean;
  /** Why a question was not taken, by the id of its local message. */
  sendErrors: Readonly<Record<string, string>>;
  /** Why the question in the input cannot be sent (too long). */
  inputError: string | null;
  /** Why the last "Clear history" failed. */
  clearError: string | null;
}

const INITIAL: WorkspaceState = {
  topic: null,
  loading: true,
  loadError: null,
  agentRunning: false,
  agentLog: [],
  searchBlocks: [],
  messages: [],
  chatInput: "",
  sending: false,
  awaitingReply: false,
  thinkingText: "",
  reconnecting: false,
  sendErrors: {},
  inputError: null,
  clearError: null,
};

/** The longest question the service takes, in characters (Unicode code points). */
export const QUESTION_LIMIT = 20_000;
export const QUESTION_TOO_LONG = `The question is longer than ${QUESTION_LIMIT.toLocaleString("en-US")} characters. Shorten it to send it.`;
export const CLEAR_FAILED = "Could not clear the history. Try again.";

/** Pauses before reopening a broken stream: short at first, growing, then steady. */
const RETRY_MS = [500, 1000, 2000, 4000, 8000, 15000];
/** Longest stretch of event handling in one frame; the rest waits for the next frame. */
const FRAME_BUDGET_MS = 8;
/** Events are applied at the next frame, or after this at the latest (a hidden page has no frames). */
const FLUSH_FALLBACK_MS = 100;

/** A topic id as routes carry it: decimal digits only. */
export const isTopicId = (id: string) => /^[0-9]+$/.test(id);

/** Whether an answer of GET /api/topics/{id} is a topic that can be shown (null or {} is not). */
const isTopic = (value: unknown): value is Topic =>
  value !== null && typeof value === "object" && !Array.isArray(value) && Object.keys(value).length > 0;

/** The lines `now` holds after `before`, or all of it when the log was emptied meanwhile. */
function linesSince(before: readonly string[], now: readonly string[]): readonly string[] {
  if (now === before) return [];
  const grew = now.length >= before.length && before.every((line, i) => now[i] === line);
  return grew ? now.slice(before.length) : now;
}

const agentLogOf = (topic: Topic): string[] =>
  Array.isArray(topic.executiveSummary?.agent_log) ? topic.executiveSummary.agent_log : [];

const characters = (text: string) => {
  let count = 0;
  for (const _ of text) count++;
  return count;
};

/** A pending flush of queued events: the frame that starts it, the task after that frame, the fallback timer. */
interface FlushHandle {
  frame: number;
  channel: MessageChannel | null;
  timer: ReturnType<typeof setTimeout>;
}

function cancelFlush(handle: FlushHandle) {
  cancelAnimationFrame(handle.frame);
  handle.channel?.port1.close();
  clearTimeout(handle.timer);
}

interface Stream {
  close: () => void;
  open: boolean;
  /** Settles once the service has answered the stream request, or once the stream has ended. */
  ready: Promise<void>;
}

/** The shown topic: its id, and whether the page still shows it (a newer opening supersedes it). */
interface Shown {
  id: string;
  isCurrent: () => boolean;
}

type ReloadKind = "topic" | "topicAndLog";

export interface TopicWorkspace {
  state: WorkspaceState;
  setChatInput: (text: string) => void;
  sendQuestion: () => void;
  clearHistory: () => void;
  toggleSearchBlock: (index: number) => void;
  /** Opens the topic again after a failed load. */
  retryLoad: () => void;
}

/** `id` is the route's topic id, or null while the router has not supplied it. */
export function useTopicWorkspace(id: string | null): TopicWorkspace {
  const [state, setState] = useState<WorkspaceState>(INITIAL);
  // The current state, read and written synchronously: an event sees what the one before left.
  const stateRef = useRef<WorkspaceState>(INITIAL);
  const opening = useLatestRequest();
  // A retry, or another user, opens the topic afresh.
  const [loadAttempt, setLoadAttempt] = useState(0);
  const { sessionEpoch } = useAuth();
  const shown = useRef<Shown | null>(null);
  const stream = useRef<Stream | null>(null);
  const retry = useRef<{ timer: ReturnType<typeof setTimeout> | null; attempt: number }>({ timer: null, attempt: 0 });
  // Events received and not yet applied, in order, and the pending flush.
  const queue = useRef<TopicUpdateEvent[]>([]);
  const flushHandle = useRef<FlushHandle | null>(null);
  // Topic reloads: at most one in flight and one waiting (the strongest kind asked for).
  const reloads = useRef<{ inFlight: boolean; queued: ReloadKind | null }>({ inFlight: false, queued: null });

  const update = useCallback((change: (previous: WorkspaceState) => Partial<WorkspaceState>) => {
    stateRef.current = { ...stateRef.current, ...change(stateRef.current) };
    setState(stateRef.current);
  }, []);

  const current = useCallback((topicId: string) => {
    const now = shown.current;
    return now !== null && now.id === topicId && now.isCurrent();
  }, []);

  const reloadTopic = useCallback(
    (topicId: string, kind: ReloadKind) => {
      const line = reloads.current;
      if (line.inFlight) {
        if (line.queued !== "topicAndLog") line.queued = kind;
        return;
      }
      line.inFlight = true;
      // The log as the request leaves: lines added to it meanwhile are merged with the answer's.
      const logBefore = stateRef.current.agentLog;
      const settle = () => {
        if (reloads.current !== line) return;
        line.inFlight = false;
        const next = line.queued;
        line.queued = null;
        if (next !== null && current(topicId)) reloadTopic(topicId, next);
      };
      getTopic(topicId)
        .then(
          (topic) => {
            if (!current(topicId) || !isTopic(topic)) return;
            update((now) =>
              kind === "topicAndLog" ? { topic, agentLog: mergeAgentLog(agentLogOf(topic), linesSince(logBefore, now.agentLog)) } : { topic },
            );
          },
          () => {},
        )
        .finally(settle);
    },
    [current, update],
  );

  const reloadConversation = useCallback(
    (topicId: string) => {
      getTopicConversation(topicId).then(
        (messages) => {
          if (current(topicId) && Array.isArray(messages)) update(() => ({ messages, sendErrors: {} }));
        },
        () => {},
      );
    },
    [current, update],
  );

  /** Applies the queued events in order, for at most a frame's budget; the rest at the next frame. */
  const flushEvents = useCallback(
    (deadline = Infinity) => {
      const handle = flushHandle.current;
      if (handle) {
        cancelFlush(handle);
        flushHandle.current = null;
      }
      const topicId = shown.current?.id;
      const events = queue.current;
      if (events.length === 0 || topicId === undefined) return;
      const outcome = applyTopicEvents(stateRef.current, events, deadline);
      queue.current = outcome.applied === events.length ? [] : events.slice(outcome.applied);
      if (outcome.state !== stateRef.current) update(() => outcome.state);
      if (outcome.reloadConversation) reloadConversation(topicId);
      if (outcome.reloadTopic !== "none") reloadTopic(topicId, outcome.reloadTopic);
      if (queue.current.length > 0) scheduleFlush();
    },
    // scheduleFlush (below) is stable once made.
    [reloadConversation, reloadTopic, update],
  );

  const scheduleFlush = useCallback(() => {
    if (flushHandle.current) return;
    const run = () => flushEvents(performance.now() + FRAME_BUDGET_MS);
    // One batch per frame, applied in a task of its own just after the frame: the frame's layout
    // and paint of the batch before are not lengthened by this one.
    const handle: FlushHandle = { frame: 0, channel: null, timer: setTimeout(run, FLUSH_FALLBACK_MS) };
    handle.frame = requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = run;
      channel.port2.postMessage(null);
      handle.channel = channel;
    });
    flushHandle.current = handle;
  }, [flushEvents]);

  const dropEvents = useCallback(() => {
    queue.current = [];
    const handle = flushHandle.current;
    if (handle) {
      cancelFlush(handle);
      flushHandle.current = null;
    }
  }, []);

  const closeStream = useCallback(() => {
    if (retry.current.timer !== null) clearTimeout(retry.current.timer);
    retry.current = { timer: null, attempt: 0 };
    stream.current?.close();
    stream.current = null;
  }, []);

  const openStream = useCallback(
    (topicId: string, attempt = 0): Stream => {
      stream.current?.close();
      stream.current = null;
      let settle: () => void = () => {};
      const handle: Stream = { close: () => {}, open: true, ready: new Promise<void>((resolve) => (settle = resolve)) };
      const mine = () => stream.current === handle && current(topicId);
      const onEvent = (event: TopicUpdateEvent) => {
        if (!mine()) return;
        queue.current.push(event);
        scheduleFlush();
      };
      handle.close = subscribeToTopicUpdates(topicId, onEvent, {
        onOpen: () => {
          settle();
          if (!mine() || attempt === 0) return;
          // Back after a break: what happened meanwhile comes with a fresh topic. A run still
          // under way is announced again by the new stream.
          retry.current.attempt = 0;
          flushEvents();
          update(() => ({ reconnecting: false, agentRunning: false }));
          reloadTopic(topicId, "topicAndLog");
          if (stateRef.current.awaitingReply) reloadConversation(topicId);
        },
        onEnd: (how: StreamEnd) => {
          handle.open = false;
          settle();
          if (!mine() || how !== "broken") {
            if (mine() && stateRef.current.reconnecting) update(() => ({ reconnecting: false }));
            return;
          }
          const pause = RETRY_MS[Math.min(attempt, RETRY_MS.length - 1)];
          if (!stateRef.current.reconnecting) update(() => ({ reconnecting: true }));
          retry.current.timer = setTimeout(() => {
            retry.current.timer = null;
            if (mine()) openStream(topicId, attempt + 1);
          }, pause);
        },
      });
      stream.current = handle;
      return handle;
    },
    [current, flushEvents, reloadConversation, reloadTopic, scheduleFlush, update],
  );

  useEffect(() => {
    const isCurrent = opening.begin();
    shown.current = id === null ? null : { id, isCurrent };
    reloads.current = { inFlight: false, queued: null };
    dropEvents();
    // What belonged to the topic shown before goes; the new topic's answers fill the page again.
    stateRef.current = INITIAL;
    setState(INITIAL);
    if (id === null) return;
    if (!isTopicId(id)) {
      update(() => ({ loading: false }));
      return;
    }
    getSearchProgress(id).then(
      (entries) => {
        if (!isCurrent() || !Array.isArray(entries) || entries.length === 0) return;
        flushEvents();
        if (stateRef.current.searchBlocks.length === 0) update(() => ({ searchBlocks: blocksFromProgress(entries) }));
      },
      () => {},
    );
    reloadConversation(id);
    getTopic(id)
      .then(
        (topic) => {
          if (!isCurrent()) return;
          if (!isTopic(topic)) {
            update(() => ({ topic: null }));
            return;
          }
          update(() => ({ topic, agentLog: agentLogOf(topic) }));
          openStream(id);
        },
        (error: unknown) => {
          if (!isCurrent()) return;
          console.error("Failed to load topic:", error);
          update(() => ({ loadError: loadFailureOf(error) }));
        },
      )
      .finally(() => {
        if (isCurrent()) update(() => ({ loading: false }));
      });
    return () => {
      opening.cancel();
      shown.current = null;
      dropEvents();
      closeStream();
    };
  }, [id, loadAttempt, sessionEpoch, opening, update, reloadConversation, openStream, closeStream, dropEvents, flushEvents]);

  const setChatInput = useCallback(
    (chatInput: string) =>
      update((previous) => ({
        chatInput,
        inputError: previous.inputError !== null && characters(chatInput.trim()) > QUESTION_LIMIT ? previous.inputError : null,
      })),
    [update],
  );

  const sendQuestion = useCallback(() => {
    const topicId = shown.current?.id ?? null;
    // Events that came before the question are handled as they would have been then.
    flushEvents();
    const now = stateRef.current;
    const question = now.chatInput.trim();
    if (topicId === null || !isTopicId(topicId) || question === "" || now.sending) return;
    if (characters(question) > QUESTION_LIMIT) {
      update(() => ({ inputError: QUESTION_TOO_LONG }));
      return;
    }
    const time = new Date();
    const local: ConversationMessage = {
      id: time.getTime(),
      role: "user",
      content: question,
      metadata: {},
      task_id: null,
      created_at: time.toISOString(),
    };
    update((previous) => ({
      chatInput: "",
      inputError: null,
      sending: true,
      awaitingReply: true,
      thinkingText: "",
      messages: [...previous.messages, local],
    }));
    // The answer comes as "agent_done" on the update stream: open one when none is open, and
    // send the question once the service holds it, so that no event of the answer is missed.
    const open = stream.current?.open ? stream.current : now.topic ? openStream(topicId) : null;
    void (open ? open.ready : Promise.resolve()).then(() => {
      if (!current(topicId)) return;
      sendTopicMessage(topicId, question).catch((error: unknown) => {
        if (!current(topicId)) return;
        const reason = error instanceof ApiError ? error.message : "The service could not be reached.";
        flushEvents();
        update((previous) => ({
          sending: false,
          awaitingReply: false,
          sendErrors: { ...previous.sendErrors, [String(local.id)]: `Not sent: ${reason}` },
        }));
      });
    });
  }, [current, flushEvents, openStream, update]);

  const clearHistory = useCallback(() => {
    const topicId = shown.current?.id ?? null;
    if (topicId === null || !isTopicId(topicId)) return;
    update(() => ({ clearError: null }));
    clearTopicConversation(topicId).then(
      () => {
        if (current(topicId)) update(() => ({ messages: [], thinkingText: "", sendErrors: {} }));
      },
      (error: unknown) => {
        console.error("Failed to clear the conversation:", error);
        if (current(topicId)) update(() => ({ clearError: CLEAR_FAILED }));
      },
    );
  }, [current, update]);

  const toggleSearchBlock = useCallback(
    (index: number) => {
      flushEvents();
      update((previous) => ({
        searchBlocks: previous.searchBlocks.map((block, i) => (i === index ? { ...block, expanded: !block.expanded } : block)),
      }));
    },
    [flushEvents, update],
  );

  const retryLoad = useCallback(() => setLoadAttempt((n) => n + 1), []);

  return { state, setChatInput, sendQuestion, clearHistory, toggleSearchBlock, retryLoad };
}
