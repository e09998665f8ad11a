import { useEffect, useRef, type KeyboardEvent } from "react";
import type { ConversationMessage } from "../api/records";
import { Icon } from "../base/Icon";
import { CHAT_MAPPING, MarkdownView } from "./MarkdownView";
import { SectionCaption } from "./SectionCaption";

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
  onInput: (text: string) => void;
  onSend: () => void;
  onClear: () => void;
}

/** "Ask the Agent": the conversation, the pending bubble and the question box. */
export function TopicChat({ messages, chatInput, sending, thinkingText, onInput, onSend, onClear }: TopicChatProps) {
  const listRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const list = listRef.current;
    if (list) list.scrollTop = list.scrollHeight;
  }, [messages, thinkingText]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      onSend();
    }
  };

  return (
    <section className="topic-section" aria-labelledby="chat-caption">
      <div className="chat-caption-row">
        <SectionCaption id="chat-caption" icon="chat">
          Ask the Agent
        </SectionCaption>
        {messages.length > 0 && (
          <button type="button" className="chat-clear" onClick={onClear}>
            <Icon name="delete" size={14} />
            Clear history
          </button>
        )}
      </div>
      <div className="chat-list" ref={listRef} role="log" aria-label="Conversation" tabIndex={0}>
        {messages.map((message) =>
          message.role === "user" ? (
            <div key={message.id} className="chat-bubble chat-bubble--user">
              {message.content}
            </div>
          ) : message.role === "assistant" ? (
            <div key={message.id} className="chat-bubble chat-bubble--agent">
              <MarkdownView text={message.content} mapping={CHAT_MAPPING} />
            </div>
          ) : (
            <div key={message.id} className="chat-bubble chat-bubble--agent chat-bubble--plain">
              {message.content}
            </div>
          ),
        )}
        {sending && (
          <div className="chat-bubble chat-bubble--pending">
            {thinkingText !== "" ? (
              <>
                <b className="chat-thinking-label">Thinking… </b>
                {thinkingPreview(thinkingText)}
              </>
            ) : (
              <span className="pulse">Agent is thinking…</span>
            )}
          </div>
        )}
      </div>
      <div className="chat-input">
        <textarea
          rows={2}
          value={chatInput}
          disabled={sending}
          aria-label="Ask the Agent"
          placeholder="Ask anything about this topic… (Enter to send, Shift+Enter for newline)"
          onChange={(event) => onInput(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="chat-send" aria-label="Send" disabled={sending || chatInput.trim() === ""} onClick={onSend}>
          <Icon name="send" size={18} />
        </button>
      </div>
    </section>
  );
}
