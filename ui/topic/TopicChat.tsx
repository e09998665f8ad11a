import { type KeyboardEvent, memo, useEffect, useRef } from "react";
import type { ConversationMessage } from "../api/records";
import { Icon } from "../base/Icon";
import { useOfflineGate } from "../store/offline";
import { CHAT_MAPPING, MarkdownView } from "./MarkdownView";
import { SectionCaption } from "./SectionCaption";
import { ServiceText } from "./ServiceText";

const THINKING_LIMIT = 200;

/** The pending bubble's text: the first 200 UTF-16 code units of the thought, "…" when cut. */
export function thinkingPreview(text: string): string {
  return text.length > THINKING_LIMIT ? `${text.slice(0, THINKING_LIMIT)}…` : text;
}

interface TopicChatProps {
  messages: ConversationMessage[];
  chatInput: string;
  sending: boolean;
  thinkingText: string;
  /** Why a question was not taken, by the id of its message. */
  sendErrors: Readonly<Record<string, string>>;
  inputError: string | null;
  clearError: string | null;
  onInput: (text: string) => void;
  onSend: () => void;
  onClear: () => void;
}

/** "Ask the Agent": the conversation, the pending bubble and the question box. */
// Drawn again only when its own props change, not at every live event of the page.
export const TopicChat = memo(function TopicChat(props: TopicChatProps) {
  const { messages, chatInput, sending, thinkingText, sendErrors, inputError, clearError, onInput, onSend, onClear } = props;
  const sectionRef = useRef<HTMLElement>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  // Offline the question can be written and stays; sending waits for the service.
  const offlineGate = useOfflineGate();
  // The input is disabled while a question is pending, which takes the focus away from it: the
  // focus comes back when the wait ends, if it has not gone anywhere else meanwhile.
  const refocus = useRef(false);
  // The conversation grows with the page, which is the one scrolling area: while the user is in
  // the chat, the input (and the newest message above it) stays in view as messages come.
  useEffect(() => {
    const section = sectionRef.current;
    if (section === null || !(refocus.current || section.contains(document.activeElement))) return;
    inputRef.current?.scrollIntoView?.({ block: "nearest" });
  }, [messages, thinkingText]);
  useEffect(() => {
    if (sending || !refocus.current) return;
    refocus.current = false;
    const active = document.activeElement;
    if (active === null || active === document.body) inputRef.current?.focus();
  }, [sending]);

  const send = () => {
    const active = document.activeElement;
    refocus.current = active === inputRef.current || (active instanceof HTMLElement && active.classList.contains("chat-send"));
    onSend();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send();
    }
  };

  return (
    <section ref={sectionRef} className="topic-section" aria-labelledby="chat-caption">
      <div className="chat-caption-row">
        <SectionCaption id="chat-caption" icon="chat">
          Ask the Agent
        </SectionCaption>
        <div className="chat-caption-row__end">
          {clearError !== null && (
            <p className="chat-error" role="alert">
              {clearError}
            </p>
          )}
          {messages.length > 0 && (
            <button type="button" className="chat-clear" onClick={onClear} {...offlineGate.actionProps}>
              <Icon name="delete" size={14} />
              Clear history
            </button>
          )}
        </div>
      </div>
      <div className="chat-list" role="log" aria-label="Conversation">
        {messages.map((message) => {
          const error = sendErrors[String(message.id)];
          if (message.role === "user") {
            return [
              <div key={message.id} data-message-id={message.id} className="chat-bubble chat-bubble--user">
                <ServiceText text={message.content} />
              </div>,
              error !== undefined && (
                <p key={`${message.id} error`} className="chat-error chat-error--turn" role="alert">
                  {error}
                </p>
              ),
            ];
          }
          return message.role === "assistant" ? (
            <div key={message.id} data-message-id={message.id} className="chat-bubble chat-bubble--agent">
              <MarkdownView text={message.content} mapping={CHAT_MAPPING} />
            </div>
          ) : (
            <div key={message.id} data-message-id={message.id} className="chat-bubble chat-bubble--agent chat-bubble--plain">
              <ServiceText text={message.content} />
            </div>
          );
        })}
        {sending && (
          <div className="chat-bubble chat-bubble--pending">
            {thinkingText !== "" ? (
              <>
                <b className="chat-thinking-label">Thinking… </b>
                <ServiceText text={thinkingPreview(thinkingText)} />
              </>
            ) : (
              <span className="pulse">Agent is thinking…</span>
            )}
          </div>
        )}
      </div>
      <div className="chat-input">
        <textarea
          ref={inputRef}
          rows={2}
          value={chatInput}
          disabled={sending}
          aria-label="Ask the Agent"
          aria-invalid={inputError !== null}
          aria-describedby={inputError !== null ? "chat-input-error" : undefined}
          placeholder="Ask anything about this topic… (Enter to send, Shift+Enter for newline)"
          onChange={(event) => onInput(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button
          type="button"
          className="chat-send"
          aria-label="Send"
          disabled={sending || chatInput.trim() === "" || offlineGate.offline}
          title={offlineGate.actionProps.title}
          aria-describedby={offlineGate.actionProps["aria-describedby"]}
          onClick={send}
        >
          <Icon name="send" size={18} />
        </button>
      </div>
      {inputError !== null && (
        <p id="chat-input-error" className="chat-error" role="alert">
          {inputError}
        </p>
      )}
    </section>
  );
});
