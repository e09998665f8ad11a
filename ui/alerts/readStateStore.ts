// The signed-in account's read state for the whole window: each topic's record (see readState.ts)
// kept in the account's store (state "read:<id>"), and for each topic the store holds, its unseen
// items counted when the topic is stored or its record changes, never while drawing. Today, the
// Alerts page, the tree and the topic page read it from here.
import { useCallback, useSyncExternalStore } from "react";
import type { FeedItem, Topic } from "../api/records";
import { ApiError } from "../api/apiRequest";
import { getTopic } from "../api/operations";
import { isTopic } from "../api/records";
import { isServiceReachable } from "../api/serviceReach";
import { yieldToPage } from "../base/nextTask";
import { listStoredTopics, onStoreChange, readState, readStates, readTopic, writeState, writeTopic } from "../store/localStore";
import { alertItem, LIMITS, type AlertItem } from "./watchedTopics";
import {
  baseline,
  feedEntries,
  isSeen,
  markSeen as seenIn,
  markUnseen as unseenIn,
  mergeRead,
  parseRead,
  topicFeed,
  sameRead,
  seenSetOf,
  serializeRead,
  visited,
  type TopicRead,
} from "./readState";

const PREFIX = "read:";
/** A seeing while scrolling is stored after this pause; a mark the user made, at once. */
const WRITE_DELAY_MS = 500;
/** Stored topics read at once while counting them at the start. */
const LOAD_READS = 8;
/** Unseen items kept per topic, for Today's stories and the Alerts page (the count covers them all). */
const UNSEEN_KEPT = LIMITS.unreadPerTopic;

/** A topic's unseen items as the read state counts them. */
export interface TopicUnseen {
  id: string;
  name: string;
  count: number;
  /** The newest few unseen items, newest first. */
  stories: AlertItem[];
  /** When its newest unseen items were found (ms since the epoch). */
  changedAt: number;
  /** When the user last saw the topic's feed. */
  visit: number;
}

interface TopicIndex {
  name: string;
  /** The feed's keys, in feed order. */
  keys: string[];
  /** Unseen items when last counted: the newest few. */
  unseen: Array<{ key: string; item: AlertItem }>;
  count: number;
  changedAt: number;
}

export interface ReadSnapshot {
  /** The stored records have been read and the stored topics counted. */
  loaded: boolean;
  /** Unseen items by topic id (topics with none are left out). */
  counts: ReadonlyMap<string, number>;
  /** Every topic with unseen items, newest change first. */
  topics: readonly TopicUnseen[];
  /** The latest visit of any topic (ms since the epoch); null before any. */
  lastVisit: number | null;
  /** The record of a topic (undefined when the read state has not met it). */
  read: (id: string) => TopicRead | undefined;
  /** Whether an item of a topic has been seen; null when the read state has not met the topic. */
  seen: (id: string, key: string) => boolean | null;
  /** The newest unseen items of a stored topic (up to the Alerts cap), newest first; null when not counted. */
  unseen: (id: string) => readonly AlertItem[] | null;
}

/** The keys a topic met for the first time counts as seen; null: all its current items. */
export type BaselineHint = (id: string, keys: readonly string[]) => string[] | null;

const EMPTY: ReadSnapshot = {
  loaded: false,
  counts: new Map(),
  topics: [],
  lastVisit: null,
  read: () => undefined,
  seen: () => null,
  unseen: () => null,
};

class ReadStateSession {
  private reads = new Map<string, TopicRead>();
  private index = new Map<string, TopicIndex>();
  private written = new Map<string, string>();
  private dirty = new Set<string>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private loaded = false;
  /** The topics stored at the start have been counted. */
  private counted = false;
  private stopped = false;
  private snapshot: ReadSnapshot = EMPTY;
  private notifying = false;
  private stopListening: () => void;
  private waiting: Array<() => void> = [];

  constructor(
    readonly account: string,
    private hint: BaselineHint,
    private readonly changed: () => void,
  ) {
    this.stopListening = onStoreChange((change) => {
      if (change.kind === "topics") void this.readStoredTopic(change.key);
      else if (change.kind === "state" && change.key.startsWith(PREFIX)) void this.takeStored(change.key.slice(PREFIX.length));
    });
    void this.load();
  }

  setHint(hint: BaselineHint) {
    this.hint = hint;
  }

  private async load() {
    const records = await readStates<string>(PREFIX, this.account);
    if (this.stopped) return;
    for (const { name, stored } of records) {
      const read = parseRead(stored.value);
      const id = name.slice(PREFIX.length);
      if (read && /^[0-9]+$/.test(id)) {
        this.reads.set(id, read);
        this.written.set(id, stored.value as string);
      }
    }
    // Records first: a stored topic is then met by its record, not taken as a first meeting.
    const ready = this.waiting;
    this.waiting = [];
    this.loaded = true;
    for (const run of ready) run();
    // The stored topics are read a few at a time (a large store is never held at once) and counted
    // as each arrives; the pages hear of them once, when all are counted.
    const ids = (await listStoredTopics()).map((entry) => entry.id);
    const reader = async () => {
      for (let id = ids.shift(); id !== undefined && !this.stopped; id = ids.shift()) await this.readStoredTopic(id);
    };
    await Promise.all(Array.from({ length: LOAD_READS }, reader));
    if (this.stopped) return;
    this.counted = true;
    this.notify(true);
  }

  private whenLoaded(run: () => void) {
    if (this.loaded) run();
    else this.waiting.push(run);
  }

  private async readStoredTopic(id: string) {
    const stored = await readTopic(id);
    if (this.stopped || stored === null) return;
    this.meet(id, stored.value, stored.storedAt || Date.now());
  }

  /** A topic's feed as the service last answered it: counted, and met for the first time if new. */
  meet(id: string, topic: Topic, at = Date.now()) {
    this.whenLoaded(() => {
      const entries = feedEntries(topicFeed(topic));
      const keys = entries.map((entry) => entry.key);
      let read = this.reads.get(id);
      if (read === undefined) {
        // Not a visit: the user may never have seen the feed (the background fill stored it).
        read = baseline(keys, 0, this.hint(id, keys) ?? keys);
        this.reads.set(id, read);
        this.schedule(id, false);
      }
      const before = this.index.get(id);
      const name = typeof topic.name === "string" ? topic.name : (before?.name ?? "");
      if (before && before.name === name && before.keys.length === keys.length && before.keys.every((key, i) => keys[i] === key)) return;
      const known = before ? new Set(before.keys) : null;
      const seen = seenSetOf(read);
      const unseen: TopicIndex["unseen"] = [];
      let count = 0;
      let arrived = false;
      for (const { key, item } of entries) {
        if (isSeen(read, key, seen)) continue;
        count++;
        if (known !== null && !known.has(key)) arrived = true;
        if (unseen.length < UNSEEN_KEPT) unseen.push({ key, item: alertItem(item, at) });
      }
      const changedAt = before === undefined || arrived ? at : before.changedAt;
      this.index.set(id, { name, keys, unseen, count, changedAt });
      this.notify();
    });
  }

  /** A topic gone from the service: not counted any more. */
  forget(id: string) {
    if (this.index.delete(id)) this.notify();
  }

  /** The record of topic `id` changed: its count follows. */
  private recount(id: string) {
    const entry = this.index.get(id);
    const read = this.reads.get(id);
    if (!entry || !read) return this.notify();
    const seen = seenSetOf(read);
    let count = 0;
    for (const key of entry.keys) if (!isSeen(read, key, seen)) count++;
    const unseen = entry.unseen.filter(({ key }) => !isSeen(read, key, seen));
    this.index.set(id, { ...entry, count, unseen });
    this.notify();
  }

  private update(id: string, change: (read: TopicRead) => TopicRead, now: boolean) {
    this.whenLoaded(() => {
      const read = this.reads.get(id) ?? { visit: 0, seen: [], marks: {} };
      const next = change(read);
      if (next === read && this.reads.has(id)) return;
      this.reads.set(id, next);
      this.recount(id);
      this.schedule(id, now);
    });
  }

  markSeen(id: string, keys: readonly string[], now = false) {
    if (keys.length === 0) return;
    this.update(id, (read) => seenIn(read, keys, Date.now(), this.index.get(id)?.keys), now);
  }

  markUnseen(id: string, key: string, item?: FeedItem) {
    this.update(
      id,
      (read) => {
        const entry = this.index.get(id);
        if (entry && item && !entry.unseen.some((u) => u.key === key)) {
          // Kept in feed order among the unseen items shown by Today.
          const order = new Map(entry.keys.map((k, i) => [k, i]));
          const unseen = entry.unseen.concat({ key, item: alertItem(item, Date.now()) });
          unseen.sort((a, b) => (order.get(a.key) ?? 0) - (order.get(b.key) ?? 0));
          this.index.set(id, { ...entry, unseen: unseen.slice(0, UNSEEN_KEPT) });
        }
        return unseenIn(read, key, Date.now());
      },
      true,
    );
  }

  /** Every item of the topic's feed as the read state last counted it is seen. */
  markAllSeen(id: string, keys?: readonly string[]) {
    const all = keys ?? this.index.get(id)?.keys ?? [];
    this.update(id, (read) => seenIn(read, all, Date.now(), this.index.get(id)?.keys), true);
  }

  /** The user sees the topic's feed now. */
  visit(id: string, at = Date.now()) {
    this.update(id, (read) => visited(read, at), false);
  }

  private schedule(id: string, now: boolean) {
    this.dirty.add(id);
    if (now) return this.flush();
    if (this.timer === null) this.timer = setTimeout(() => this.flush(), WRITE_DELAY_MS);
  }

  flush() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const ids = [...this.dirty];
    this.dirty.clear();
    for (const id of ids) void this.write(id);
  }

  /** Stores a topic's record, merged with the one another window may have stored meanwhile. */
  private async write(id: string) {
    const stored = await readState<string>(PREFIX + id, this.account);
    if (this.stopped) return;
    const theirs = stored === null || stored.value === this.written.get(id) ? null : parseRead(stored.value);
    if (theirs) this.take(id, theirs);
    const read = this.reads.get(id);
    if (!read) return;
    const text = serializeRead(read);
    if (text === stored?.value) {
      this.written.set(id, text);
      return;
    }
    this.written.set(id, text);
    if (!(await writeState(PREFIX + id, text, this.account))) console.error("Failed to store the read state:", id);
  }

  /** Another window stored a topic's record: its marks join ours. */
  private async takeStored(id: string) {
    const stored = await readState<string>(PREFIX + id, this.account);
    if (this.stopped || stored === null || stored.value === this.written.get(id)) return;
    const theirs = parseRead(stored.value);
    if (!theirs) return;
    this.whenLoaded(() => {
      const merged = this.take(id, theirs);
      // Ours had marks theirs lacks: stored back, so that both windows end at the same record.
      if (!sameRead(merged, theirs)) this.schedule(id, false);
      else this.written.set(id, stored.value);
    });
  }

  private take(id: string, theirs: TopicRead): TopicRead {
    const mine = this.reads.get(id);
    const merged = mine ? mergeRead(mine, theirs) : theirs;
    if (merged !== mine) {
      this.reads.set(id, merged);
      this.recount(id);
    }
    return merged;
  }

  private notify(always = false) {
    if (this.notifying || this.stopped || (!this.counted && !always)) return;
    this.notifying = true;
    queueMicrotask(() => {
      this.notifying = false;
      if (this.stopped) return;
      this.snapshot = this.build();
      this.changed();
    });
  }

  private build(): ReadSnapshot {
    const counts = new Map<string, number>();
    const topics: TopicUnseen[] = [];
    for (const [id, entry] of this.index) {
      if (entry.count === 0) continue;
      counts.set(id, entry.count);
      topics.push({
        id,
        name: entry.name,
        count: entry.count,
        stories: entry.unseen.slice(0, 3).map((u) => u.item),
        changedAt: entry.changedAt,
        visit: this.reads.get(id)?.visit ?? 0,
      });
    }
    topics.sort((a, b) => b.changedAt - a.changedAt);
    let lastVisit: number | null = null;
    for (const read of this.reads.values()) if (read.visit > 0 && (lastVisit === null || read.visit > lastVisit)) lastVisit = read.visit;
    const reads = new Map(this.reads);
    const index = new Map(this.index);
    return {
      loaded: this.counted,
      counts,
      topics,
      lastVisit,
      read: (id) => reads.get(id),
      seen: (id, key) => {
        const read = reads.get(id);
        return read === undefined ? null : isSeen(read, key);
      },
      unseen: (id) => index.get(id)?.unseen.map((u) => u.item) ?? null,
    };
  }

  get current(): ReadSnapshot {
    return this.snapshot;
  }

  stop() {
    this.flush();
    this.stopped = true;
    this.stopListening();
  }
}

let session: ReadStateSession | null = null;
const listeners = new Set<() => void>();
const changed = () => {
  for (const listener of [...listeners]) listener();
};

/**
 * Starts the read state of `account` (null: none) for this window; the one before is stopped.
 * Returns its stop.
 */
export function startReadState(account: string | null, hint: BaselineHint = () => null): () => void {
  session?.stop();
  session = account === null ? null : new ReadStateSession(account, hint, changed);
  changed();
  const mine = session;
  const flushOnHide = () => mine?.flush();
  window.addEventListener("pagehide", flushOnHide);
  return () => {
    window.removeEventListener("pagehide", flushOnHide);
    if (session !== mine) return;
    mine?.stop();
    session = null;
    changed();
  };
}

/** Sets how the read state baselines a topic it meets for the first time. */
export function setBaselineHint(hint: BaselineHint) {
  session?.setHint(hint);
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};
const current = () => session?.current ?? EMPTY;

/** The read state now: counts and topics with unseen items, records by topic. */
export const readSnapshot = current;

/** The read state, drawn again when it changes. */
export function useReadState(): ReadSnapshot {
  return useSyncExternalStore(subscribe, current, current);
}

/** One topic's record, drawn again only when it changes (undefined until the read state has met the topic). */
export function useTopicRead(id: string | null): TopicRead | undefined {
  const get = useCallback(() => (id === null ? undefined : current().read(id)), [id]);
  return useSyncExternalStore(subscribe, get, get);
}

/** Unseen items by topic id, for code outside React (the daily brief): topics with none are left out. */
export function unseenCounts(): ReadonlyMap<string, number> {
  return current().counts;
}

/** Unseen items by topic id, drawn again when they change. */
export function useUnseenCounts(): ReadonlyMap<string, number> {
  return useReadState().counts;
}

/** A stored topic older than this is asked for again by refreshStoredTopics. */
export const REFRESH_AFTER_MS = 2 * 60_000;
/** Requests under way at once while refreshing. */
const REFRESH_REQUESTS = 2;

/**
 * Asks the service again, in the background, for the stored topics stored longest ago (those
 * older than `olderThanMs`, `first` ones first), two at a time with the page given a turn
 * between them; each answer is stored, and the read state counts its new items. Returns the stop.
 */
export function refreshStoredTopics(first: (id: string) => boolean = () => false, olderThanMs = REFRESH_AFTER_MS): () => void {
  let stopped = false;
  void (async () => {
    const now = Date.now();
    const stale = (await listStoredTopics())
      .filter((entry) => now - entry.storedAt >= olderThanMs)
      .sort((a, b) => Number(first(b.id)) - Number(first(a.id)) || a.storedAt - b.storedAt)
      .map((entry) => entry.id);
    const account = session?.account;
    const worker = async () => {
      for (let id = stale.shift(); id !== undefined && !stopped; id = stale.shift()) {
        if (!isServiceReachable() || session?.account !== account) return;
        await yieldToPage();
        try {
          const topic: unknown = await getTopic(id);
          if (stopped || session?.account !== account || !isTopic(topic)) continue;
          await writeTopic(id, topic);
        } catch (error) {
          // A topic the service no longer has is no longer counted (the Library drops it too).
          if (error instanceof ApiError && error.status === 404) session?.forget(id);
          else console.error("Failed to refresh a stored topic:", error);
        }
      }
    };
    await Promise.all(Array.from({ length: REFRESH_REQUESTS }, worker));
  })();
  return () => {
    stopped = true;
  };
}

/** Calls `listener` whenever the read state changes; returns the unsubscription. */
export const onReadStateChange = subscribe;

// The topic page and the Alerts page change the read state through these (nothing while signed out).
export const readMarks = {
  meet: (id: string, topic: Topic) => session?.meet(id, topic),
  markSeen: (id: string, keys: readonly string[], now = false) => session?.markSeen(id, keys, now),
  markUnseen: (id: string, key: string, item?: FeedItem) => session?.markUnseen(id, key, item),
  markAllSeen: (id: string, keys?: readonly string[]) => session?.markAllSeen(id, keys),
  visit: (id: string, at?: number) => session?.visit(id, at),
};
