// The watched topics of one signed-in user: which items of each topic have been seen, and the
// new ones not yet read. Plain functions over a plain record, stored as JSON.
import type { FeedItem, Topic } from "../api/records";
import { accountOf, accountRecordKey } from "../base/pageStorage";
import { DEFAULT_INTERVAL_MINUTES, INTERVAL_CHOICES } from "./checkSchedule";

/** A new item as the Alerts page and the notifications show it (texts capped, link http(s) only). */
export interface AlertItem {
  title: string;
  url: string | null;
  site: string;
  time: string;
  /** When the client found it (ms since the epoch): the order of the Alerts page. */
  foundAt: number;
  /** The item's key (itemKey); records stored before it was kept have none (see alertKey). */
  key?: string;
}

export interface WatchedTopic {
  name: string;
  /** Keys of the items seen, those of the topic's current feed first, then older ones, newest first. */
  seen: string[];
  /** How many keys at the front of `seen` are in the current feed (never dropped by a cap). */
  current: number;
  /** New items not yet read, newest first. */
  unread: AlertItem[];
}

export interface AlertsRecord {
  /** Watched topics by id (decimal text). */
  topics: Record<string, WatchedTopic>;
  /** The "Desktop notifications" switch; null until the user sets it (then the window's default). */
  notifications: boolean | null;
  /** Minutes between checks, one of INTERVAL_CHOICES; absent: the default. */
  interval?: number;
}

export const intervalOf = (record: AlertsRecord): number => record.interval ?? DEFAULT_INTERVAL_MINUTES;

export const isIntervalChoice = (value: unknown): value is number => (INTERVAL_CHOICES as readonly unknown[]).includes(value);

export const EMPTY_RECORD: AlertsRecord = { topics: {}, notifications: null };

/** Caps that keep the stored record small whatever the service sends. */
export const LIMITS = {
  watched: 500,
  feedItems: 500,
  seenPerTopic: 1000,
  seenTotal: 100_000,
  unreadPerTopic: 100,
  /** With the other caps, keeps the stored record well under the page storage's 5 M characters. */
  unreadTotal: 1000,
  title: 300,
  site: 100,
  time: 40,
  url: 2048,
  name: 200,
};

const cut = (text: unknown, limit: number): string => {
  const value = typeof text === "string" ? text : text === undefined || text === null ? "" : String(text);
  return value.length > limit ? `${value.slice(0, limit - 1)}…` : value;
};

const httpUrl = (url: unknown): string | null =>
  typeof url === "string" && url.length <= LIMITS.url && /^https?:\/\/[^\s]/i.test(url) ? url : null;

function siteOf(item: FeedItem, url: string | null): string {
  const source = Array.isArray(item.sources) ? item.sources[0] : undefined;
  if (source && typeof source.domain === "string" && source.domain) return cut(source.domain, LIMITS.site);
  if (url) {
    try {
      const host = new URL(url).hostname;
      return cut(host.startsWith("www.") ? host.slice(4) : host, LIMITS.site);
    } catch {
      // falls through to the item's own source text
    }
  }
  return cut(item.source, LIMITS.site);
}

/** 53-bit string hash (cyrb53), written in base 36: a seen key costs a dozen characters. */
function hash(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const ch = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ ch, 2654435761);
    h2 = Math.imul(h2 ^ ch, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
}

/** An item's identity: its first source's URL, else its title and time. */
export function itemKey(item: FeedItem): string {
  const url = Array.isArray(item.sources) && typeof item.sources[0]?.url === "string" ? item.sources[0].url : "";
  if (url) return hash(`u ${url}`);
  return hash(`t ${String(item.title ?? "")}\u0000${String(item.time ?? "")}`);
}

export function alertItem(item: FeedItem, foundAt: number): AlertItem {
  const url = httpUrl(Array.isArray(item.sources) ? item.sources[0]?.url : undefined);
  return { title: cut(item.title, LIMITS.title), url, site: siteOf(item, url), time: cut(item.time, LIMITS.time), foundAt, key: itemKey(item) };
}

/** An alert item's key: the one kept, else made again from what the item keeps of its feed item. */
export function alertKey(item: AlertItem): string {
  return item.key ?? itemKey({ title: item.title, time: item.time, sources: item.url ? [{ url: item.url }] : [] } as unknown as FeedItem);
}

/**
 * The record with each watched topic's unread items as the read state has them: items the user
 * has seen (on the topic page, in another window) go, and unseen items of the topic's feed that
 * no check found are added. `seen` and `unseen` answer for topics the read state knows (null: it
 * has not met the topic, which stays as it is). The same record when nothing changes.
 */
export function followRead(
  record: AlertsRecord,
  seen: (id: string, key: string) => boolean | null,
  unseen: (id: string) => readonly AlertItem[] | null,
): AlertsRecord {
  let topics: Record<string, WatchedTopic> | null = null;
  for (const [id, topic] of Object.entries(record.topics)) {
    const kept = topic.unread.filter((item) => seen(id, alertKey(item)) !== true);
    const known = new Set(kept.map(alertKey));
    const added = (unseen(id) ?? []).filter((item) => !known.has(alertKey(item)));
    if (kept.length === topic.unread.length && added.length === 0) continue;
    topics ??= { ...record.topics };
    topics[id] = { ...topic, unread: added.concat(kept).slice(0, LIMITS.unreadPerTopic) };
  }
  return topics === null ? record : capUnread({ ...record, topics });
}

const feedOf = (topic: Topic): FeedItem[] =>
  (Array.isArray(topic.news) ? topic.news : []).filter((item) => item !== null && typeof item === "object").slice(0, LIMITS.feedItems);

/** A topic as first watched: everything in its feed counts as seen. */
export function newWatch(topic: Topic): WatchedTopic {
  const keys = [...new Set(feedOf(topic).map(itemKey))];
  return { name: cut(topic.name, LIMITS.name), seen: keys, current: keys.length, unread: [] };
}

export interface FeedResult {
  watched: WatchedTopic;
  /** Items not seen before, in feed order (they are also at the front of `watched.unread` unless read). */
  fresh: AlertItem[];
}

/**
 * Takes a topic's latest answer: items whose key was never seen are new. With `read` (the user
 * has the topic open) they count as seen and nothing stays unread.
 */
export function applyFeed(watched: WatchedTopic, topic: Topic, now: number, read: boolean): FeedResult {
  const known = new Set(watched.seen);
  const keys: string[] = [];
  const inFeed = new Set<string>();
  const fresh: AlertItem[] = [];
  for (const item of feedOf(topic)) {
    const key = itemKey(item);
    if (inFeed.has(key)) continue;
    inFeed.add(key);
    keys.push(key);
    if (!known.has(key)) fresh.push(alertItem(item, now));
  }
  const name = typeof topic.name === "string" && topic.name ? cut(topic.name, LIMITS.name) : watched.name;
  // The usual answer: the same feed as last time. The record stays as it is (nothing to draw or store).
  const unchanged =
    fresh.length === 0 &&
    name === watched.name &&
    keys.length === watched.current &&
    (!read || watched.unread.length === 0) &&
    keys.every((key, i) => watched.seen[i] === key);
  if (unchanged) return { watched, fresh };
  const older = watched.seen.filter((key) => !inFeed.has(key));
  const seen = keys.concat(older).slice(0, Math.max(LIMITS.seenPerTopic, keys.length));
  const unread = read ? [] : fresh.concat(watched.unread).slice(0, LIMITS.unreadPerTopic);
  return { watched: { name, seen, current: keys.length, unread }, fresh };
}

/**
 * A background check's answer for a watched topic: the record with the topic's seen set and
 * unread items brought up to date, and what was new (null when nothing, or not watched).
 */
export function applyCheck(record: AlertsRecord, id: string, topic: Topic, now: number): { record: AlertsRecord; fresh: AlertItem[] | null } {
  const watched = record.topics[id];
  if (!watched) return { record, fresh: null };
  const { watched: next, fresh } = applyFeed(watched, topic, now, false);
  if (next === watched) return { record, fresh: null };
  const updated = capUnread(capSeen({ ...record, topics: { ...record.topics, [id]: next } }));
  // Encoded now, in this answer's own task, so that the write after the checks mostly joins texts.
  topicText(updated.topics[id]);
  return { record: updated, fresh: fresh.length > 0 ? fresh : null };
}

/** Keeps the unread items of all watched topics within the total cap, dropping the oldest found. */
export function capUnread(record: AlertsRecord): AlertsRecord {
  if (totalUnread(record) <= LIMITS.unreadTotal) return record;
  const found = Object.values(record.topics)
    .flatMap((topic) => topic.unread.map((item) => item.foundAt))
    .sort((a, b) => b - a);
  // Items found at the cut-off time are kept up to the cap, in topic order.
  const cutoff = found[LIMITS.unreadTotal - 1];
  let atCutoff = found.slice(0, LIMITS.unreadTotal).filter((at) => at === cutoff).length;
  const topics: Record<string, WatchedTopic> = {};
  for (const [id, topic] of Object.entries(record.topics)) {
    const unread = topic.unread.filter((item) => item.foundAt > cutoff || (item.foundAt === cutoff && atCutoff-- > 0));
    topics[id] = unread.length === topic.unread.length ? topic : { ...topic, unread };
  }
  return { ...record, topics };
}

/** Keeps all watched topics' seen keys within the total cap, dropping the oldest keys not in a current feed. */
export function capSeen(record: AlertsRecord): AlertsRecord {
  const entries = Object.entries(record.topics);
  let total = entries.reduce((sum, [, topic]) => sum + topic.seen.length, 0);
  if (total <= LIMITS.seenTotal) return record;
  const topics: Record<string, WatchedTopic> = {};
  const share = Math.floor(LIMITS.seenTotal / Math.max(1, entries.length));
  for (const [id, topic] of entries) {
    const keep = Math.max(topic.current, share);
    if (topic.seen.length > keep && total > LIMITS.seenTotal) {
      const drop = Math.min(topic.seen.length - keep, total - LIMITS.seenTotal);
      total -= drop;
      topics[id] = { ...topic, seen: topic.seen.slice(0, topic.seen.length - drop) };
    } else {
      topics[id] = topic;
    }
  }
  return { ...record, topics };
}


/** The record without topic `id` (the same record when it is not watched). */
export function withoutTopic(record: AlertsRecord, id: string): AlertsRecord {
  if (!record.topics[id]) return record;
  const topics = { ...record.topics };
  delete topics[id];
  return { ...record, topics };
}

export function totalUnread(record: AlertsRecord): number {
  let total = 0;
  for (const topic of Object.values(record.topics)) total += topic.unread.length;
  return total;
}

export function markRead(record: AlertsRecord, id: string): AlertsRecord {
  const topic = record.topics[id];
  if (!topic || topic.unread.length === 0) return record;
  return { ...record, topics: { ...record.topics, [id]: { ...topic, unread: [] } } };
}

export function markAllRead(record: AlertsRecord): AlertsRecord {
  if (totalUnread(record) === 0) return record;
  const topics: Record<string, WatchedTopic> = {};
  for (const [id, topic] of Object.entries(record.topics)) topics[id] = topic.unread.length ? { ...topic, unread: [] } : topic;
  return { ...record, topics };
}

export interface AlertGroup {
  id: string;
  name: string;
  items: AlertItem[];
}

/** The unread items grouped by topic, the topic with the newest find first. */
export function alertGroups(record: AlertsRecord): AlertGroup[] {
  return Object.entries(record.topics)
    .filter(([, topic]) => topic.unread.length > 0)
    .map(([id, topic]) => ({ id, name: topic.name, items: topic.unread }))
    .sort((a, b) => b.items[0].foundAt - a.items[0].foundAt);
}

// ---- storage ----------------------------------------------------------------------------

/** The storage key of a user's alerts, beside "token" and "user". */
export function storageKey(user: { [member: string]: unknown } | null): string | null {
  const account = accountOf(user);
  return account === null ? null : accountRecordKey("alerts", account);
}

const isText = (value: unknown): value is string => typeof value === "string";

function readItem(value: unknown): AlertItem | null {
  if (value === null || typeof value !== "object") return null;
  const item = value as Record<string, unknown>;
  if (!isText(item.title) || !isText(item.site) || !isText(item.time) || typeof item.foundAt !== "number") return null;
  const read: AlertItem = { title: cut(item.title, LIMITS.title), url: httpUrl(item.url), site: cut(item.site, LIMITS.site), time: cut(item.time, LIMITS.time), foundAt: item.foundAt };
  if (isText(item.key) && /^[0-9a-z]{1,16}$/.test(item.key)) read.key = item.key;
  return read;
}

function readTopic(value: unknown): WatchedTopic | null {
  if (value === null || typeof value !== "object") return null;
  const topic = value as Record<string, unknown>;
  // The seen keys are stored as one text (keys have no spaces); a list, as stored before, is read too.
  const keys = isText(topic.seen) ? (topic.seen === "" ? [] : topic.seen.split(" ")) : topic.seen;
  if (!isText(topic.name) || !Array.isArray(keys) || !Array.isArray(topic.unread)) return null;
  const seen = keys.filter(isText).slice(0, LIMITS.seenPerTopic);
  const current = typeof topic.current === "number" ? Math.min(Math.max(0, Math.floor(topic.current)), seen.length) : 0;
  const unread = topic.unread.map(readItem).filter((item): item is AlertItem => item !== null).slice(0, LIMITS.unreadPerTopic);
  return { name: cut(topic.name, LIMITS.name), seen, current, unread };
}

// Each topic's stored text, kept while its record is unchanged: a write after a check encodes
// only the topics that the check changed.
const storedTopics = new WeakMap<WatchedTopic, string>();

function topicText(topic: WatchedTopic): string {
  let text = storedTopics.get(topic);
  if (text === undefined) {
    text = JSON.stringify({ ...topic, seen: topic.seen.join(" ") });
    storedTopics.set(topic, text);
  }
  return text;
}

/** The record as stored: parseRecord reads it back. */
export function serializeRecord(record: AlertsRecord): string {
  const topics = Object.entries(record.topics).map(([id, topic]) => `${JSON.stringify(id)}:${topicText(topic)}`);
  const interval = record.interval === undefined ? "" : `,"interval":${JSON.stringify(record.interval)}`;
  return `{"topics":{${topics.join(",")}},"notifications":${JSON.stringify(record.notifications)}${interval}}`;
}

/** A stored record read back; anything unreadable gives the empty record (and is said so). */
export function parseRecord(text: string | null): AlertsRecord {
  if (text === null) return EMPTY_RECORD;
  try {
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== "object" || Array.isArray(value)) throw new TypeError("not an object");
    const stored = value as Record<string, unknown>;
    const topics: Record<string, WatchedTopic> = {};
    if (stored.topics !== null && typeof stored.topics === "object") {
      for (const [id, entry] of Object.entries(stored.topics as Record<string, unknown>).slice(0, LIMITS.watched)) {
        const topic = readTopic(entry);
        if (topic && /^[0-9]+$/.test(id)) topics[id] = topic;
      }
    }
    const notifications = typeof stored.notifications === "boolean" ? stored.notifications : null;
    const read: AlertsRecord = { topics, notifications };
    if (isIntervalChoice(stored.interval)) read.interval = stored.interval;
    return capSeen(read);
  } catch (error) {
    console.error("Failed to read stored alerts:", error);
    return EMPTY_RECORD;
  }
}
