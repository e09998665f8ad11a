// The topic page's state and its wiring to the service: the load sequence, the update stream,
// the chat. Answers and events that belong to a topic no longer shown are dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  clearTopicConversation,
  getSearchProgress,
  getTopic,
  getTopicConversation,
  sendTopicMessage,
  subscribeToTopicUpdates,
} from "../api/operations";
import type { ConversationMessage, Topic, TopicUpdateEvent } from "../api/records";
import { blocksFromProgress } from "./searchBlocks";
import { applyTopicEvent, type LiveState } from "./topicEvents";

export interface WorkspaceState extends LiveState {
  loading: boolean;
  loadError: string | null;
  messages: ConversationMessage[];
  chatInput: string;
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
};

/** A topic id as routes carry it: decimal digits only. */
export const isTopicId = (id: string) => /^[0-9]+$/.test(id);

/** Whether an answer of GET /api/topics/{id} is a topic that can be shown (null or {} is not). */
const isTopic = (value: unknown): value is Topic =>
  value !== null && typeof value === "object" && !Array.isArray(value) && Object.keys(value).length > 0;

const agentLogOf = (topic: Topic): string[] =>
  Array.isArray(topic.executiveSummary?.agent_log) ? topic.executiveSummary.agent_log : [];

interface Stream {
  close: () => void;
  open: boolean;
  /** Settles once the service has answered the stream request, or once the stream has ended. */
  ready: Promise<void>;
}

export interface TopicWorkspace {
  state: WorkspaceState;
  setChatInput: (text: string) => void;
  sendQuestion: () => void;
  clearHistory: () => void;
  toggleSearchBlock: (index: number) => void;
}

/** `id` is the route's topic id, or null while the router has not supplied it. */
export function useTopicWorkspace(id: string | null): TopicWorkspace {
  const [state, setState] = useState<WorkspaceState>(INITIAL);
  // The current state, read and written synchronously (the event handler relies on it).
  const stateRef = useRef<WorkspaceState>(INITIAL);
  const shownId = useRef<string | null>(null);
  const stream = useRef<Stream | null>(null);

  const update = useCallback((change: (previous: WorkspaceState) => Partial<WorkspaceState>) => {
    stateRef.current = { ...stateRef.current, ...change(stateRef.current) };
    setState(stateRef.current);
  }, []);

  const closeStream = useCallback(() => {
    stream.current?.close();
    stream.current = null;
  }, []);

  const reloadTopic = useCallback(
    (topicId: string, withLog: boolean) => {
      getTopic(topicId).then(
        (topic) => {
          if (shownId.current !== topicId || !isTopic(topic)) return;
          update(() => (withLog ? { topic, agentLog: agentLogOf(topic) } : { topic }));
        },
        () => {},
      );
    },
    [update],
  );

  const reloadConversation = useCallback(
    (topicId: string) => {
      getTopicConversation(topicId).then(
        (messages) => {
          if (shownId.current === topicId && Array.isArray(messages)) update(() => ({ messages }));
        },
        () => {},
      );
    },
    [update],
  );

  const openStream = useCallback(
    (topicId: string): Stream => {
      closeStream();
      let settle: () => void = () => {};
      const handle: Stream = { close: () => {}, open: true, ready: new Promise<void>((resolve) => (settle = resolve)) };
      const onEvent = (event: TopicUpdateEvent) => {
        if (stream.current !== handle || shownId.current !== topicId) return;
        const outcome = applyTopicEvent(stateRef.current, event);
        if (outcome.state !== stateRef.current) update(() => outcome.state);
        if (outcome.reloadConversation) reloadConversation(topicId);
        if (outcome.reloadTopic !== "none") reloadTopic(topicId, outcome.reloadTopic === "topicAndLog");
      };
      handle.close = subscribeToTopicUpdates(topicId, onEvent, {
        onOpen: settle,
        onEnd: () => {
          handle.open = false;
          settle();
        },
      });
      stream.current = handle;
      return handle;
    },
    [closeStream, reloadConversation, reloadTopic, update],
  );

  useEffect(() => {
    shownId.current = id;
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
        if (shownId.current !== id || !Array.isArray(entries) || entries.length === 0) return;
        if (stateRef.current.searchBlocks.length === 0) update(() => ({ searchBlocks: blocksFromProgress(entries) }));
      },
      () => {},
    );
    reloadConversation(id);
    getTopic(id)
      .then(
        (topic) => {
          if (shownId.current !== id) return;
          if (!isTopic(topic)) {
            update(() => ({ topic: null }));
            return;
          }
          update(() => ({ topic, agentLog: agentLogOf(topic) }));
          openStream(id);
        },
        (error: unknown) => {
          if (shownId.current !== id) return;
          console.error("Failed to load topic:", error);
          update(() => ({ loadError: "Failed to load topic" }));
        },
      )
      .finally(() => {
        if (shownId.current === id) update(() => ({ loading: false }));
      });
    return () => {
      shownId.current = null;
      closeStream();
    };
  }, [id, update, reloadConversation, openStream, closeStream]);

  const setChatInput = useCallback((chatInput: string) => update(() => ({ chatInput })), [update]);

  const sendQuestion = useCallback(() => {
    const topicId = shownId.current;
    const current = stateRef.current;
    const question = current.chatInput.trim();
    if (topicId === null || !isTopicId(topicId) || question === "" || current.sending) return;
    const now = new Date();
    const local: ConversationMessage = {
      id: now.getTime(),
      role: "user",
      content: question,
      metadata: {},
      task_id: null,
      created_at: now.toISOString(),
    };
    update((previous) => ({
      chatInput: "",
      sending: true,
      awaitingReply: true,
      thinkingText: "",
      messages: [...previous.messages, local],
    }));
    // The answer comes as "agent_done" on the update stream: open one when none is open, and
    // send the question once the service holds it, so that no event of the answer is missed.
    const open = stream.current?.open ? stream.current : current.topic ? openStream(topicId) : null;
    void (open ? open.ready : Promise.resolve()).then(() => {
      if (shownId.current !== topicId) return;
      sendTopicMessage(topicId, question).catch(() => {
        if (shownId.current === topicId) update(() => ({ sending: false, awaitingReply: false }));
      });
    });
  }, [openStream, update]);

  const clearHistory = useCallback(() => {
    const topicId = shownId.current;
    if (topicId === null || !isTopicId(topicId)) return;
    clearTopicConversation(topicId)
      .catch(() => {})
      .then(() => {
        if (shownId.current === topicId) update(() => ({ messages: [], thinkingText: "" }));
      });
  }, [update]);

  const toggleSearchBlock = useCallback(
    (index: number) =>
      update((previous) => ({
        searchBlocks: previous.searchBlocks.map((block, i) => (i === index ? { ...block, expanded: !block.expanded } : block)),
      })),
    [update],
  );

  return { state, setChatInput, sendQuestion, clearHistory, toggleSearchBlock };
}
