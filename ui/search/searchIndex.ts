// The full-text index over every stored topic: its summary, its feed items (title, summary, site)
// and its conversation's messages, one FlexSearch index per kind so that each kind gets its own
// results. It runs in the search worker; nothing here touches the page.
//
// Words are matched from their start ("infl" finds "inflation"), every word of a query must be in
// the same entry, and a result carries its texts with the matched words' ranges, which the page
// draws as <mark> around plain text.
import { Charset, Index } from "flexsearch";

export type TextKind = "summary" | "news" | "message";

/** What one topic brings to the index, as its store holds it. */
export interface TopicDocs {
  topicId: string;
  topicName: string;
  summary: string;
  news: Array<{ key: string; title: string; summary: string; site: string }>;
  messages: Array<{ id: string; role: string; content: string }>;
}

/** A text with the ranges ([start, end) in UTF-16 units) of the words that a query matched. */
export interface MarkedText {
  text: string;
  marks: Array<[number, number]>;
}

export interface TextHit {
  kind: TextKind;
  topicId: string;
  topicName: string;
  /** A feed item's row key, a message's id; empty for a summary. */
  target: string;
  label: MarkedText;
  /** A short part of the entry's text around its first match. */
  snippet: MarkedText;
  /** A feed item's site. */
  site: string;
}

export interface TextGroup {
  kind: TextKind;
  hits: TextHit[];
}

/** Characters of a label kept and searched. */
export const LABEL_CHARS = 300;
/** Characters of an entry's text kept and searched: a long answer is searched by its start. */
export const TEXT_CHARS = 4_000;
/** Characters of a snippet around its first match. */
export const SNIPPET_CHARS = 160;
/** Characters of a query read. */
export const QUERY_CHARS = 64;

export const KINDS: readonly TextKind[] = ["summary", "news", "message"];

interface Entry {
  kind: TextKind;
  topicId: string;
  target: string;
  label: string;
  text: string;
  site: string;
}

const cut = (text: unknown, chars: number) => (typeof text === "string" ? text.slice(0, chars) : "");

/** A text as it is compared: lower case, accents dropped. Per word, so offsets stay the original's. */
export const fold = (word: string) =>
  word
    .normalize("NFKD")
    .replace(/\p{M}+/gu, "")
    .toLowerCase();

const WORD = /[\p{L}\p{N}]+/gu;

/** The query's words, folded; duplicates and words inside another dropped. */
export function queryTerms(query: string): string[] {
  const words = [...new Set((query.slice(0, QUERY_CHARS).match(WORD) ?? []).map(fold).filter(Boolean))];
  return words.filter((word) => !words.some((other) => other !== word && other.startsWith(word)));
}

/** Ranges of the words of `text` that start with one of `terms`. */
export function markWords(text: string, terms: readonly string[]): Array<[number, number]> {
  const marks: Array<[number, number]> = [];
  if (terms.length === 0) return marks;
  for (const match of text.matchAll(WORD)) {
    const word = fold(match[0]);
    if (terms.some((term) => word.startsWith(term))) marks.push([match.index, match.index + match[0].length]);
  }
  return marks;
}

/** Up to SNIPPET_CHARS characters of `text` from a little before its first marked word. */
function snippet(text: string, terms: readonly string[]): MarkedText {
  const flat = text.replace(/\s+/g, " ").trim();
  const first = markWords(flat, terms)[0];
  let start = first ? Math.max(0, first[0] - 40) : 0;
  // Starts at a word and never inside a surrogate pair.
  if (start > 0) {
    const space = flat.lastIndexOf(" ", first![0]);
    start = space >= start ? space + 1 : start;
    if (/[\uDC00-\uDFFF]/.test(flat[start] ?? "")) start -= 1;
  }
  let end = Math.min(flat.length, start + SNIPPET_CHARS);
  if (/[\uD800-\uDBFF]/.test(flat[end - 1] ?? "")) end -= 1;
  const body = flat.slice(start, end);
  const part = `${start > 0 ? "…" : ""}${body}${end < flat.length ? "…" : ""}`;
  return { text: part, marks: markWords(part, terms) };
}

export class TextIndex {
  private indexes = new Map<TextKind, Index>(KINDS.map((kind) => [kind, newIndex()]));
  private readonly entries = new Map<number, Entry>();
  private readonly byTopic = new Map<string, number[]>();
  private readonly names = new Map<string, string>();
  private nextId = 1;

  /** Entries held. */
  get size(): number {
    return this.entries.size;
  }

  /** Whether a topic's texts are in the index. */
  has(topicId: string): boolean {
    return this.byTopic.has(topicId);
  }

  /** Puts a topic's texts in place of what it had. */
  putTopic(docs: TopicDocs): void {
    this.removeTopic(docs.topicId);
    this.startTopic(docs.topicId, docs.topicName, docs.summary, docs.messages);
    this.addNews(docs.topicId, docs.news);
  }

  /**
   * Drops what a topic had and adds its name, summary and messages; its feed items follow with
   * `addNews`, in as many slices as the caller likes (a long feed leaves room for queries).
   */
  startTopic(topicId: string, topicName: string, summary: string, messages: TopicDocs["messages"]): void {
    this.removeTopic(topicId);
    this.byTopic.set(topicId, []);
    this.names.set(topicId, cut(topicName, LABEL_CHARS));
    this.add(topicId, "summary", "", "", summary);
    for (const message of messages) this.add(topicId, "message", message.id, message.role === "user" ? "You" : "Agent", message.content);
  }

  addNews(topicId: string, news: TopicDocs["news"]): void {
    if (!this.byTopic.has(topicId)) return;
    for (const item of news) this.add(topicId, "news", item.key, item.title, item.summary, item.site);
  }

  private add(topicId: string, kind: TextKind, target: string, label: string, text: string, site = ""): void {
    const entry: Entry = { kind, topicId, target, label: cut(label, LABEL_CHARS), text: cut(text, TEXT_CHARS), site: cut(site, LABEL_CHARS) };
    if (entry.label === "" && entry.text === "") return;
    const id = this.nextId++;
    this.entries.set(id, entry);
    this.byTopic.get(topicId)!.push(id);
    // A message's label says who wrote it: it is shown, not searched.
    this.indexes.get(kind)!.add(id, kind === "message" ? entry.text : `${entry.label}\n${entry.site}\n${entry.text}`);
  }

  removeTopic(topicId: string): void {
    const ids = this.byTopic.get(topicId);
    if (!ids) return;
    for (const id of ids) {
      const entry = this.entries.get(id);
      if (entry) this.indexes.get(entry.kind)!.remove(id);
      this.entries.delete(id);
    }
    this.byTopic.delete(topicId);
    this.names.delete(topicId);
  }

  clear(): void {
    // New indexes: FlexSearch's own clear() leaves an index that answers nothing usable.
    this.indexes = new Map(KINDS.map((kind) => [kind, newIndex()]));
    this.entries.clear();
    this.byTopic.clear();
    this.names.clear();
  }

  /** Up to `perKind` hits of each kind, best first; kinds without a hit are left out. */
  search(query: string, perKind: number): TextGroup[] {
    const terms = queryTerms(query);
    if (terms.length === 0) return [];
    const groups: TextGroup[] = [];
    for (const kind of KINDS) {
      const ids: unknown = this.indexes.get(kind)!.search(terms.join(" "), { limit: perKind });
      const hits: TextHit[] = [];
      for (const id of Array.isArray(ids) ? (ids as number[]) : []) {
        const entry = this.entries.get(id);
        if (!entry) continue;
        hits.push({
          kind,
          topicId: entry.topicId,
          topicName: this.names.get(entry.topicId) ?? "",
          target: entry.target,
          label: kind === "summary" ? { text: "", marks: [] } : { text: entry.label, marks: markWords(entry.label, terms) },
          snippet: snippet(entry.text, terms),
          site: entry.site,
        });
      }
      if (hits.length > 0) groups.push({ kind, hits });
    }
    return groups;
  }
}

function newIndex(): Index {
  // "forward": a word is found by its start; fastupdate keeps a topic's removal quick. Words are
  // lower case without accents, and kept whole: no repeated letters dropped ("77" stays "77"),
  // no number cut from the letters around it ("gpt4" is one word, as the marks see it).
  return new Index({ tokenize: "forward", fastupdate: true, encoder: { ...Charset.Normalize, normalize: true, dedupe: false, numeric: false } });
}
