// A stored topic and its conversation as the search index takes them. The records come from the
// service and are not trusted to have their shape: anything that is not text is left out.
import type { ConversationMessage, Topic } from "../api/records";
import { TEXT_CHARS, type TopicDocs } from "./searchIndex";

const text = (value: unknown) => (typeof value === "string" ? value : "");

/**
 * A Markdown text (the agent's summary and answers) as words to search and show: emphasis,
 * code marks, headings' hashes, table rules and links' addresses left out.
 */
export function markdownWords(markdown: string): string {
  return markdown
    .slice(0, TEXT_CHARS)
    .split("\n")
    .filter((line) => !/^[\s|:-]+$/.test(line) || !line.includes("-"))
    .join("\n")
    .replace(/!?\[([^\]\n]*)\]\([^)\n]*\)/g, "$1")
    .replace(/^ {0,3}(?:#{1,6}|>|[-*+]|\d{1,9}[.)]) /gm, "")
    .replace(/\*{1,3}|_{2,3}|`+|\|/g, " ")
    .replace(/[ \t]{2,}/g, " ");
}

/**
 * The target of a feed item: its first source's address and its title, as the feed's row keys
 * begin (a repeated item's key has a count after them; the first of them is the one opened).
 */
export function feedTarget(item: { sources?: unknown; source?: unknown; title?: unknown }): string {
  const first: unknown = Array.isArray(item.sources) ? item.sources[0] : undefined;
  const url = first !== null && typeof first === "object" ? (first as { url?: unknown }).url : undefined;
  return `${typeof url === "string" ? url : text(item.source)}\n${text(item.title)}`;
}

function siteOf(item: { sources?: unknown; source?: unknown }): string {
  const first: unknown = Array.isArray(item.sources) ? item.sources[0] : undefined;
  if (first !== null && typeof first === "object") {
    const { domain, url } = first as { domain?: unknown; url?: unknown };
    if (typeof domain === "string" && domain !== "") return domain;
    if (typeof url === "string") {
      try {
        return new URL(url).hostname.replace(/^www\./, "");
      } catch {
        // not an address: no site
      }
    }
  }
  return text(item.source);
}

export function topicDocs(topicId: string, topic: Topic | null | undefined, messages: readonly ConversationMessage[] | null | undefined): TopicDocs {
  const record = (topic ?? {}) as Partial<Topic>;
  const summary = (record.executiveSummary ?? {}) as Partial<Topic["executiveSummary"]>;
  const points = Array.isArray(summary.points) ? summary.points.map(text).filter(Boolean) : [];
  const news = Array.isArray(record.news) ? record.news : [];
  return {
    topicId,
    topicName: text(record.name),
    summary: markdownWords([text(summary.text), ...points].filter(Boolean).join("\n")),
    news: news
      .filter((item) => item !== null && typeof item === "object")
      .map((item) => ({ key: feedTarget(item), title: text(item.title), summary: text(item.summary), site: siteOf(item) })),
    messages: (Array.isArray(messages) ? messages : [])
      .filter((message) => message !== null && typeof message === "object" && typeof message.content === "string")
      .map((message) => ({ id: String(message.id), role: text(message.role), content: message.role === "user" ? message.content : markdownWords(message.content) })),
  };
}
