// The topic page's state and its wiring to the service: the load sequence, the stored topic, the
// update stream; the chat's actions are useTopicChat's. Answers and events that belong to a topic
// no longer shown are dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError } from "../api/apiRequest";
import { failureText, isUnreachable } from "../api/failureText";
import { getSearchProgress, getTopic, getTopicConversation } from "../api/operations";
import { isTopic, type ConversationMessage, type Topic, type TopicUpdateEvent } from "../api/records";
import { useLatestRequest } from "../api/useLatestRequest";
import { isServiceReachable, onServiceReach, probeNow } from "../api/serviceReach";
import { dataReloads } from "../base/dataReload";
import { isTopicId } from "../base/routeTable";
import { useAuth } from "../session/AuthProvider";
import { readConversation, readTopic, writeConversation, writeTopic } from "../store/localStore";
import { useShownAnswer } from "../store/shownAnswers";
import { FrameQueue } from "./frameQueue";
import { useTopicChat } from "./useTopicChat";
import { LiveStream } from "./liveStream";
import { type ReloadKind, ReloadLine } from "./reloadLine";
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

export { CLEAR_FAILED, QUESTION_LIMIT, QUESTION_TOO_LONG } from "./useTopicChat";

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
  /** When the stored topic shown was stored (ms since the epoch; 0: not known); null once the service's answer is shown. */
  storedAt: number | null;
  /** When the topic shown was loaded (stored or answered); null while none is shown. */
  loadedAt: number | null;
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
  storedAt: null,
  loadedAt: null,
};

/** The lines `now` holds after `before`, or all of it when the log was emptied meanwhile. */
function linesSince(before: readonly string[], now: readonly string[]): readonly string[] {
  if (now === before) return [];
  const grew = now.length >= before.length && before.every((line, i) => now[i] === line);
  return grew ? now.slice(before.length) : now;
}

const agentLogOf = (topic: Topic): string[] =>
  Array.isArray(topic.executiveSummary?.agent_log) ? topic.executiveSummary.agent_log : [];

/** The shown topic: its id, and whether the page still shows it (a newer opening supersedes it). */
interface Shown {
  id: string;
  isCurrent: () => boolean;
}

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
  const stream = useRef<LiveStream | null>(null);
  // Events received and not yet applied, in order; set up below once flushEvents exists.
  const queue = useRef<FrameQueue<TopicUpdateEvent> | null>(null);
  const reloads = useRef<ReloadLine | null>(null);
  // The topic whose conversation the service has answered for: its stored page is not shown then.
  const conversationAnswered = useRef<string | null>(null);

  const update = useCallback((change: (previous: WorkspaceState) => Partial<WorkspaceState>) => {
    stateRef.current = { ...stateRef.current, ...change(stateRef.current) };
    setState(stateRef.current);
  }, []);

  const current = useCallback((topicId: string) => {
    const now = shown.current;
    return now !== null && now.id === topicId && now.isCurrent();
  }, []);

  /** One reload of the topic; with "topicAndLog" its agent log is taken too. */
  const fetchTopic = useCallback(
    (topicId: string, kind: ReloadKind) => {
      // The log as the request leaves: lines added to it meanwhile are merged with the answer's.
      const logBefore = stateRef.current.agentLog;
      return getTopic(topicId).then(
        (topic) => {
          if (!current(topicId) || !isTopic(topic)) return;
          void writeTopic(topicId, topic);
          update((now) =>
            kind === "topicAndLog" ? { topic, agentLog: mergeAgentLog(agentLogOf(topic), linesSince(logBefore, now.agentLog)) } : { topic },
          );
        },
        () => {},
      );
    },
    [current, update],
  );

  const reloadTopic = useCallback((kind: ReloadKind) => reloads.current?.ask(kind), []);

  const reloadConversation = useCallback(
    (topicId: string) => {
      getTopicConversation(topicId).then(
        (messages) => {
          if (!current(topicId) || !Array.isArray(messages)) return;
          conversationAnswered.current = topicId;
          void writeConversation(topicId, messages);
          update(() => ({ messages, sendErrors: {} }));
        },
        () => {},
      );
    },
    [current, update],
  );

  /** Applies events in order until the deadline; returns how many. */
  const applyEvents = useCallback(
    (events: readonly TopicUpdateEvent[], deadline: number) => {
      const topicId = shown.current?.id;
      if (topicId === undefined) return events.length;
      const outcome = applyTopicEvents(stateRef.current, events, deadline);
      if (outcome.state !== stateRef.current) update(() => outcome.state);
      if (outcome.reloadConversation) reloadConversation(topicId);
      if (outcome.reloadTopic !== "none") reloadTopic(outcome.reloadTopic);
      return outcome.applied;
    },
    [reloadConversation, reloadTopic, update],
  );
  if (queue.current === null) queue.current = new FrameQueue(applyEvents);
  /** Applies every event received so far, before something that must follow them. */
  const flushEvents = useCallback(() => queue.current?.flush(), []);

  const closeStream = useCallback(() => {
    stream.current?.close();
    stream.current = null;
  }, []);

  const openStream = useCallback(
    (topicId: string): LiveStream => {
      stream.current?.close();
      const handle: LiveStream = new LiveStream(topicId, {
        onEvent: (event) => {
          if (stream.current === handle && current(topicId)) queue.current?.push(event);
        },
        onBroken: () => {
          if (current(topicId) && !stateRef.current.reconnecting) update(() => ({ reconnecting: true }));
        },
        onResumed: () => {
          if (!current(topicId)) return;
          // Back after a break: what happened meanwhile comes with a fresh topic. A run still
          // under way is announced again by the new stream.
          flushEvents();
          update(() => ({ reconnecting: false, agentRunning: false }));
          reloadTopic("topicAndLog");
          if (stateRef.current.awaitingReply) reloadConversation(topicId);
        },
        onEnded: () => {
          if (current(topicId) && stateRef.current.reconnecting) update(() => ({ reconnecting: false }));
        },
      });
      stream.current = handle;
      return handle;
    },
    [current, flushEvents, reloadConversation, reloadTopic, update],
  );

  useEffect(() => {
    const isCurrent = opening.begin();
    shown.current = id === null ? null : { id, isCurrent };
    const line = id === null ? null : new ReloadLine((kind) => fetchTopic(id, kind));
    reloads.current = line;
    queue.current?.drop();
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
    // What was stored of the topic is shown until the service answers, or while it cannot.
    let answered = false;
    // The text of the stored topic shown: an equal answer changes nothing drawn.
    let storedText: string | null = null;
    const storedRead = readTopic(id).then((stored) => {
      if (!isCurrent() || answered || stored === null || !isTopic(stored.value)) return;
      storedText = JSON.stringify(stored.value);
      update(() => ({ topic: stored.value, agentLog: agentLogOf(stored.value), loading: false, storedAt: stored.storedAt, loadedAt: stored.storedAt }));
    });
    void readConversation(id).then((stored) => {
      if (!isCurrent() || conversationAnswered.current === id || stored === null || !Array.isArray(stored.value)) return;
      if (stateRef.current.messages.length === 0) update(() => ({ messages: stored.value }));
    });
    const load = () =>
      getTopic(id)
        .then(
          (topic) => {
            if (!isCurrent()) return;
            answered = true;
            if (!isTopic(topic)) {
              update(() => ({ topic: null, storedAt: null }));
              return;
            }
            const text = JSON.stringify(topic);
            if (text !== storedText) void writeTopic(id, topic);
            const loaded = { storedAt: null, loadedAt: Date.now(), loadError: null };
            if (text === storedText && stateRef.current.topic !== null) update(() => loaded);
            else update(() => ({ ...loaded, topic, agentLog: agentLogOf(topic) }));
            storedText = text;
            openStream(id);
          },
          (error: unknown) => {
            if (!isCurrent()) return;
            console.error("Failed to load topic:", error);
            // The stored topic (once read) stays shown while the service cannot be reached (as
            // the probe that such a failure starts finds); any other failure is said instead.
            return Promise.all([storedRead, isUnreachable(error) ? probeNow() : null]).then(() => {
              if (!isCurrent() || (!isServiceReachable() && stateRef.current.storedAt !== null)) return;
              update(() => ({ loadError: loadFailureOf(error), topic: null, storedAt: null, loadedAt: null }));
            });
          },
        )
        .finally(() => {
          if (isCurrent()) update(() => ({ loading: false }));
        });
    void load();
    // Back from offline with the stored topic shown: the service's topic and conversation, and the stream.
    const stopWaiting = onServiceReach((reachable) => {
      if (!reachable || !isCurrent() || stateRef.current.storedAt === null) return;
      reloadConversation(id);
      void load();
    });
    const stopReloads = dataReloads.subscribe(() => {
      reloadConversation(id);
      void load();
    });
    return () => {
      stopReloads();
      stopWaiting();
      opening.cancel();
      shown.current = null;
      line?.stop();
      queue.current?.drop();
      closeStream();
    };
  }, [id, loadAttempt, sessionEpoch, opening, update, fetchTopic, reloadConversation, openStream, closeStream, flushEvents]);

  const toggleSearchBlock = useCallback(
    (index: number) => {
      flushEvents();
      update((previous) => ({
        searchBlocks: previous.searchBlocks.map((block, i) => (i === index ? { ...block, expanded: !block.expanded } : block)),
      }));
    },
    [flushEvents, update],
  );

  const { setChatInput, sendQuestion, clearHistory } = useTopicChat({
    shownId: () => shown.current?.id ?? null,
    current,
    state: stateRef,
    update,
    flushEvents,
    openStream: (topicId) => (stream.current?.open ? stream.current : stateRef.current.topic ? openStream(topicId) : null),
  });

  const retryLoad = useCallback(() => setLoadAttempt((n) => n + 1), []);
  useShownAnswer("page", state.topic ? state.loadedAt : null);

  return { state, setChatInput, sendQuestion, clearHistory, toggleSearchBlock, retryLoad };
}
