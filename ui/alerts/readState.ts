// What the user has read of each topic: when they last saw its feed, and which of its items they
// have seen. Plain functions over plain records, one record per topic; two windows of an account
// merge their records (seen keys join, the newer explicit mark of an item wins), so neither drops
// the other's marks.
import type { FeedItem, Topic } from "../api/records";
import { itemKey, LIMITS } from "./watchedTopics";

export interface TopicRead {
  /** When the user last saw the topic's feed (ms since the epoch); 0 when never. */
  visit: number;
  /** Keys of the items seen (see itemKey): those of the topic's current feed first, then older ones. */
  seen: string[];
  /**
   * Items the user marked by hand, by key: the time of the mark, positive for seen, negative for
   * not seen. A mark overrides `seen`; the newer mark of a key wins a merge.
   */
  marks: Record<string, number>;
}

/** Caps that keep a topic's record small whatever the service sends. */
export const READ_LIMITS = {
  seenPerTopic: LIMITS.seenPerTopic,
  feedItems: LIMITS.feedItems,
  marks: 200,
  /** Seen keys of every topic together: past it, the topics visited longest ago lose their older keys. */
  seenTotal: LIMITS.seenTotal,
};

/** A visit's time as the pages say it: 24-hour, like 14:32. */
export const visitTime = (at: number) => new Date(at).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", hourCycle: "h23" });

/** A topic's feed as the read state counts it (within the cap). */
export const topicFeed = (topic: Pick<Topic, "news">): FeedItem[] =>
  (Array.isArray(topic.news) ? topic.news : []).filter((item) => item !== null && typeof item === "object").slice(0, READ_LIMITS.feedItems);

/** A feed's items with their keys, once each (the first of a repeat), in feed order. */
export function feedEntries(items: readonly FeedItem[]): Array<{ key: string; item: FeedItem }> {
  const entries: Array<{ key: string; item: FeedItem }> = [];
  const known = new Set<string>();
  for (const item of items.slice(0, READ_LIMITS.feedItems)) {
    if (item === null || typeof item !== "object") continue;
    const key = itemKey(item);
    if (known.has(key)) continue;
    known.add(key);
    entries.push({ key, item });
  }
  return entries;
}

/** The keys of a feed's items, once each, in feed order. */
export const feedKeys = (items: readonly FeedItem[]): string[] => feedEntries(items).map((entry) => entry.key);

/**
 * A topic the read state meets for the first time: its current items count as seen (or those of
 * `seenKeys` when given, for a topic whose new items are already known elsewhere), so that an
 * upgrade does not show every stored item as new.
 */
export function baseline(keys: readonly string[], now: number, seenKeys: readonly string[] = keys): TopicRead {
  return { visit: now, seen: [...new Set(seenKeys)].slice(0, READ_LIMITS.seenPerTopic), marks: {} };
}

/** Whether the item keyed `key` has been seen. */
export function isSeen(read: TopicRead, key: string, seenSet?: ReadonlySet<string>): boolean {
  const mark = read.marks[key];
  if (mark !== undefined) return mark > 0;
  return seenSet ? seenSet.has(key) : read.seen.includes(key);
}

/** The set of seen keys, for many look-ups (marks still apply: use isSeen with it). */
export const seenSetOf = (read: TopicRead): Set<string> => new Set(read.seen);

/** The keys of `keys` not yet seen, in their order. */
export function unseenKeys(read: TopicRead | undefined, keys: readonly string[]): string[] {
  if (read === undefined) return [];
  const seen = seenSetOf(read);
  return keys.filter((key) => !isSeen(read, key, seen));
}

function capMarks(marks: Record<string, number>): Record<string, number> {
  const entries = Object.entries(marks);
  if (entries.length <= READ_LIMITS.marks) return marks;
  entries.sort((a, b) => Math.abs(b[1]) - Math.abs(a[1]));
  return Object.fromEntries(entries.slice(0, READ_LIMITS.marks));
}

/**
 * Keeps the seen keys within the cap: keys of the current feed (`current`, when known) are kept
 * first, then the others newest first.
 */
export function capSeen(seen: readonly string[], current?: readonly string[]): string[] {
  if (seen.length <= READ_LIMITS.seenPerTopic) return seen as string[];
  if (!current) return seen.slice(0, READ_LIMITS.seenPerTopic);
  const inFeed = new Set(current);
  const kept = seen.filter((key) => inFeed.has(key));
  for (const key of seen) {
    if (kept.length >= Math.max(READ_LIMITS.seenPerTopic, inFeed.size)) break;
    if (!inFeed.has(key)) kept.push(key);
  }
  return kept;
}

/**
 * Marks `keys` seen (the user saw them on screen, or read them all). A key the user had marked
 * not seen by hand gets a newer mark, so that the seeing wins a merge with the older mark.
 * `current`: the topic's feed keys, which the cap keeps.
 */
export function markSeen(read: TopicRead, keys: readonly string[], now: number, current?: readonly string[]): TopicRead {
  const seen = seenSetOf(read);
  const added = keys.filter((key) => !seen.has(key));
  const unmarked = keys.filter((key) => (read.marks[key] ?? 1) < 0);
  if (added.length === 0 && unmarked.length === 0) return read;
  let marks = read.marks;
  if (unmarked.length > 0) {
    marks = { ...marks };
    for (const key of unmarked) marks[key] = now;
  }
  return { ...read, seen: capSeen([...new Set(added)].concat(read.seen), current), marks: capMarks(marks) };
}

/** Marks one item not seen by hand. */
export function markUnseen(read: TopicRead, key: string, now: number): TopicRead {
  if ((read.marks[key] ?? 1) < 0 && !read.seen.includes(key)) return read;
  return { ...read, seen: read.seen.filter((k) => k !== key), marks: capMarks({ ...read.marks, [key]: -now }) };
}

/** The record with the visit at `now` (later than the one kept). */
export const visited = (read: TopicRead, now: number): TopicRead => (now > read.visit ? { ...read, visit: now } : read);

/**
 * Two records of one topic as one (two windows each wrote theirs): the later visit, every key
 * either has seen, and for each marked key the newer mark. Order-free and idempotent, so that
 * windows that take each other's records end at the same one.
 */
export function mergeRead(a: TopicRead, b: TopicRead): TopicRead {
  const known = new Set(a.seen);
  const extra = b.seen.filter((key) => !known.has(key));
  const marks: Record<string, number> = { ...a.marks };
  let marksChanged = false;
  for (const [key, at] of Object.entries(b.marks)) {
    const mine = marks[key];
    if (mine === undefined || Math.abs(at) > Math.abs(mine) || (Math.abs(at) === Math.abs(mine) && at > mine)) {
      marks[key] = at;
      marksChanged = true;
    }
  }
  const visit = Math.max(a.visit, b.visit);
  if (extra.length === 0 && !marksChanged && visit === a.visit) return a;
  return { visit, seen: capSeen(a.seen.concat(extra)), marks: capMarks(marks) };
}

/** Whether two records read the same. */
export function sameRead(a: TopicRead | undefined, b: TopicRead | undefined): boolean {
  if (a === b) return true;
  if (!a || !b || a.visit !== b.visit || a.seen.length !== b.seen.length) return false;
  if (!a.seen.every((key, index) => b.seen[index] === key)) return false;
  const am = Object.entries(a.marks);
  return am.length === Object.keys(b.marks).length && am.every(([key, at]) => b.marks[key] === at);
}

// ---- storage ----------------------------------------------------------------------------

/** The record as stored (the keys as one text, as the Alerts record keeps them). */
export function serializeRead(read: TopicRead): string {
  return JSON.stringify({ visit: read.visit, seen: read.seen.join(" "), marks: read.marks });
}

const KEY = /^[0-9a-z]{1,16}$/;

/** A stored record read back; null when it cannot be read (the topic is then met anew). */
export function parseRead(text: unknown): TopicRead | null {
  if (typeof text !== "string") return null;
  try {
    const value = JSON.parse(text) as Record<string, unknown> | null;
    if (value === null || typeof value !== "object" || typeof value.seen !== "string") return null;
    const visit = typeof value.visit === "number" && Number.isFinite(value.visit) ? value.visit : 0;
    const seen = (value.seen === "" ? [] : value.seen.split(" ")).filter((key) => KEY.test(key)).slice(0, READ_LIMITS.seenPerTopic);
    const marks: Record<string, number> = {};
    if (value.marks !== null && typeof value.marks === "object") {
      for (const [key, at] of Object.entries(value.marks as Record<string, unknown>)) {
        if (KEY.test(key) && typeof at === "number" && Number.isFinite(at) && at !== 0) marks[key] = at;
      }
    }
    return { visit, seen, marks: capMarks(marks) };
  } catch {
    return null;
  }
}
