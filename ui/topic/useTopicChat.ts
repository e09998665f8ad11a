// The topic page's chat: the question being written (its limit), sending it so that no event of
// the answer is missed, and clearing the history. Works on the page's state through `update`.
import { type RefObject, useCallback } from "react";
import { ApiError } from "../api/apiRequest";
import { isUnreachable } from "../api/failureText";
import { clearTopicConversation, sendTopicMessage } from "../api/operations";
import type { ConversationMessage } from "../api/records";
import { isServiceReachable } from "../api/serviceReach";
import { isTopicId } from "../base/routeTable";
import type { LiveStream } from "./liveStream";
import type { WorkspaceState } from "./useTopicWorkspace";

/** The longest question the service takes, in characters (Unicode code points). */
export const QUESTION_LIMIT = 20_000;
export const QUESTION_TOO_LONG = `The question is longer than ${QUESTION_LIMIT.toLocaleString("en-US")} characters. Shorten it to send it.`;
export const CLEAR_FAILED = "Could not clear the history. Try again.";

const characters = (text: string) => {
  let count = 0;
  for (const _ of text) count++;
  return count;
};

interface ChatContext {
  /** The id of the topic shown, or null. */
  shownId: () => string | null;
  /** Whether topic `topicId` is still the one shown. */
  current: (topicId: string) => boolean;
  state: RefObject<WorkspaceState>;
  update: (change: (previous: WorkspaceState) => Partial<WorkspaceState>) => void;
  /** Applies the events received so far. */
  flushEvents: () => void;
  /** The open update stream, opened when none is (null while no topic is shown). */
  openStream: (topicId: string) => LiveStream | null;
}

export function useTopicChat({ shownId, current, state, update, flushEvents, openStream }: ChatContext) {
  const setChatInput = useCallback(
    (chatInput: string) =>
      update((previous) => ({
        chatInput,
        inputError: previous.inputError !== null && characters(chatInput.trim()) > QUESTION_LIMIT ? previous.inputError : null,
      })),
    [update],
  );

  const sendQuestion = useCallback(() => {
    const topicId = shownId();
    // Events that came before the question are handled as they would have been then.
    flushEvents();
    const now = state.current;
    const question = now.chatInput.trim();
    // Offline the question stays in the field (sending is disabled then; Enter does nothing).
    if (topicId === null || !isTopicId(topicId) || question === "" || now.sending || !isServiceReachable()) return;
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
    const open = openStream(topicId);
    void (open ? open.ready : Promise.resolve()).then(() => {
      if (!current(topicId)) return;
      sendTopicMessage(topicId, question).catch((error: unknown) => {
        if (!current(topicId)) return;
        const reason = error instanceof ApiError ? error.message : "The service could not be reached.";
        flushEvents();
        // A question that never reached the service goes back into an empty field, not lost.
        if (isUnreachable(error) && state.current.chatInput === "") {
          update((previous) => ({
            sending: false,
            awaitingReply: false,
            chatInput: question,
            messages: previous.messages.filter((message) => message !== local),
          }));
          return;
        }
        update((previous) => ({
          sending: false,
          awaitingReply: false,
          sendErrors: { ...previous.sendErrors, [String(local.id)]: `Not sent: ${reason}` },
        }));
      });
    });
  }, [current, flushEvents, openStream, update]);

  const clearHistory = useCallback(() => {
    const topicId = shownId();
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

  return { setChatInput, sendQuestion, clearHistory };
}
