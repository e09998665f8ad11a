// What the feed shows of the read state: which rows are new, the "N new since 14:32" divider, the
// Unread filter, and the rows seen on screen. The sets are worked out once per change of the
// topic's record or feed; a row's mark is an attribute set on the drawn rows in one walk, as the
// filter sets `hidden`, so that a change draws no row again.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { readMarks, useTopicRead } from "../alerts/readStateStore";
import { isSeen, seenSetOf } from "../alerts/readState";
import { itemKey } from "../alerts/watchedTopics";
import type { FeedItem } from "../api/records";
import type { FeedStories } from "./feedStories";

/** How long a row is mostly on screen before it counts as seen. */
export const SEEN_AFTER_MS = 1000;
/** The share of a row on screen that counts as mostly. */
const MOSTLY = 0.6;

export { visitTime } from "../alerts/readState";

export interface FeedReading {
  /** On for a topic page; off (nothing marked) for a feed without a topic. */
  on: boolean;
  /** Each item's read-state key, by index. */
  itemKeys: readonly string[];
  /** For each index, the index of the row that shows it (its story's shown row). */
  rowOf: readonly number[];
  /** Row keys of the rows shown as new: their item, or another site's telling of their story, is unseen. */
  newRows: ReadonlySet<string>;
  /** Items new when the page opened or arriving since, by key: the divider stands above the first shown. */
  dividerItems: ReadonlySet<string>;
  /** The last visit before this one (ms since the epoch); null before any. */
  since: number | null;
  /** Row keys the Unread filter shows; null while it is off. */
  unreadRows: ReadonlySet<string> | null;
  unreadOnly: boolean;
  toggleUnread: () => void;
  /** Marks the row's items seen, or not seen when they all are. */
  toggleRow: (rowKey: string) => void;
  markAllRead: () => void;
  /** The items of a row seen on screen. */
  rowSeen: (rowKey: string) => void;
  /** Unseen items of the feed now. */
  unseenCount: number;
}

export function useFeedReading(topicId: string | null, items: readonly FeedItem[], keys: readonly string[], stories: FeedStories | null): FeedReading {
  const read = useTopicRead(topicId);
  const itemKeys = useMemo(() => items.map(itemKey), [items]);
  // The row of each item: its own, or its story's shown row.
  const rowOf = useMemo(() => {
    if (!stories) return items.map((_, index) => index);
    const head = new Map<number, number>();
    stories.isHead.forEach((isHead, index) => isHead && head.set(stories.story[index], index));
    return items.map((_, index) => head.get(stories.story[index]) ?? index);
  }, [items, stories]);
  const unseen = useMemo(() => {
    if (!read) return new Set<string>();
    const seen = seenSetOf(read);
    return new Set(itemKeys.filter((key) => !isSeen(read, key, seen)));
  }, [read, itemKeys]);
  const newRows = useMemo(() => {
    const rows = new Set<string>();
    itemKeys.forEach((key, index) => unseen.has(key) && rows.add(keys[rowOf[index]]));
    return rows;
  }, [unseen, itemKeys, keys, rowOf]);

  // The visit: what was new when the page opened (or arrived since) and the visit before; the
  // read state's visit is moved to now, and again when the page is left.
  const [visit, setVisit] = useState<{ topicId: string; since: number | null; items: ReadonlySet<string> } | null>(null);
  const current = visit !== null && visit.topicId === topicId ? visit : null;
  useEffect(() => {
    if (topicId === null || read === undefined) return;
    setVisit((was) => {
      if (was !== null && was.topicId === topicId) {
        const added = [...unseen].filter((key) => !was.items.has(key));
        return added.length === 0 ? was : { ...was, items: new Set([...was.items, ...added]) };
      }
      return { topicId, since: read.visit > 0 ? read.visit : null, items: unseen };
    });
  }, [topicId, read, unseen]);
  const opened = current !== null;
  useEffect(() => {
    if (topicId === null || !opened) return;
    readMarks.visit(topicId);
    return () => readMarks.visit(topicId);
  }, [topicId, opened]);

  // The Unread filter: the items unseen when it was turned on, and those unseen since. An item
  // seen while the filter is on stays shown until the filter is turned off.
  const [unreadItems, setUnreadItems] = useState<ReadonlySet<string> | null>(null);
  useEffect(() => {
    setUnreadItems((was) => {
      if (was === null) return was;
      const added = [...unseen].filter((key) => !was.has(key));
      return added.length === 0 ? was : new Set([...was, ...added]);
    });
  }, [unseen]);
  useEffect(() => setUnreadItems(null), [topicId]);
  const unreadRows = useMemo(() => {
    if (unreadItems === null) return null;
    const rows = new Set<string>();
    itemKeys.forEach((key, index) => unreadItems.has(key) && rows.add(keys[rowOf[index]]));
    return rows;
  }, [unreadItems, itemKeys, keys, rowOf]);
  const unseenRef = useRef(unseen);
  unseenRef.current = unseen;
  const toggleUnread = useCallback(() => setUnreadItems((was) => (was === null ? new Set(unseenRef.current) : null)), []);

  // A row's items: its own and, for a story's shown row, the other sites' tellings.
  const members = useMemo(() => {
    const byRow = new Map<string, string[]>();
    itemKeys.forEach((key, index) => {
      const row = keys[rowOf[index]];
      const list = byRow.get(row);
      if (list) list.push(key);
      else byRow.set(row, [key]);
    });
    return byRow;
  }, [itemKeys, keys, rowOf]);
  const membersRef = useRef(members);
  membersRef.current = members;
  const feedRef = useRef(itemKeys);
  feedRef.current = itemKeys;

  const rowSeen = useCallback(
    (rowKey: string) => {
      const keysOfRow = membersRef.current.get(rowKey);
      if (topicId !== null && keysOfRow) readMarks.markSeen(topicId, keysOfRow.filter((key) => unseenRef.current.has(key)));
    },
    [topicId],
  );
  const toggleRow = useCallback(
    (rowKey: string) => {
      const keysOfRow = membersRef.current.get(rowKey);
      if (topicId === null || !keysOfRow) return;
      const unseenOfRow = keysOfRow.filter((key) => unseenRef.current.has(key));
      if (unseenOfRow.length > 0) readMarks.markSeen(topicId, unseenOfRow, true);
      else {
        const index = feedRef.current.indexOf(keysOfRow[0]);
        readMarks.markUnseen(topicId, keysOfRow[0], items[index]);
      }
    },
    [topicId, items],
  );
  const markAllRead = useCallback(() => {
    if (topicId !== null) readMarks.markAllSeen(topicId, feedRef.current);
  }, [topicId]);

  return {
    on: topicId !== null,
    itemKeys,
    rowOf,
    newRows,
    dividerItems: current?.items ?? EMPTY_SET,
    since: current?.since ?? null,
    unreadRows,
    unreadOnly: unreadItems !== null,
    toggleUnread,
    toggleRow,
    markAllRead,
    rowSeen,
    unseenCount: unseen.size,
  };
}

const EMPTY_SET: ReadonlySet<string> = new Set();

/** Marks the drawn rows under `root` that `rows` holds as new (the attribute the "New" mark shows by). */
export function applyMarks(root: ParentNode, rows: ReadonlySet<string>, onMarked?: (row: HTMLElement) => void) {
  for (const row of root.querySelectorAll<HTMLElement>(".feed-item")) {
    const mark = rows.has(row.dataset.key ?? "");
    if (mark !== (row.dataset.new !== undefined)) {
      if (mark) {
        row.dataset.new = "";
        onMarked?.(row);
      } else delete row.dataset.new;
    }
  }
}

/**
 * Watches the drawn rows: a row mostly on screen for SEEN_AFTER_MS while the window is shown
 * counts as seen once (if new then), and again only after it has left the screen. A row the
 * user marked not seen while on screen thus stays so.
 */
export class RowWatch {
  private observer: IntersectionObserver | null = null;
  private readonly since = new Map<HTMLElement, number>();
  private readonly done = new Set<HTMLElement>();
  /** Rows on screen that the user marked by hand: not seen until they have left the screen. */
  private readonly held = new Set<HTMLElement>();
  /** Keys of rows marked by hand before the watch saw them on screen. */
  private readonly kept = new Set<string>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** Chunks of rows, whose rows are watched only while the chunk is on screen. */
  private chunks: IntersectionObserver | null = null;
  private readonly chunkRows = new Map<Element, HTMLElement[]>();

  constructor(private readonly onSeen: (rowKey: string) => void) {}

  /**
   * Watches `rows` while their `chunk` is on screen (a long feed would otherwise have every row
   * of it watched on every frame); returns the end of it.
   */
  watchChunk(chunk: HTMLElement, rows: HTMLElement[]): () => void {
    if (typeof IntersectionObserver === "undefined") return () => {};
    this.chunks ??= new IntersectionObserver((entries) => {
      for (const entry of entries) {
        const watched = this.chunkRows.get(entry.target) ?? [];
        for (const row of watched) {
          if (entry.isIntersecting) this.observe(row);
          else this.unobserve(row);
        }
      }
    });
    this.chunkRows.set(chunk, rows);
    this.chunks.observe(chunk);
    return () => {
      this.chunks?.unobserve(chunk);
      if (this.chunkRows.get(chunk) === rows) this.chunkRows.delete(chunk);
      for (const row of rows) this.unobserve(row);
    };
  }

  /** Watches a row (the watch starts, or starts again after a stop, with its first row). */
  observe(row: HTMLElement) {
    if (this.observer === null) {
      if (typeof IntersectionObserver === "undefined") return;
      this.observer = new IntersectionObserver((entries) => this.seen(entries), { threshold: [0, MOSTLY, 1] });
      document.addEventListener("visibilitychange", this.restart);
    }
    this.observer.observe(row);
  }

  unobserve(row: HTMLElement) {
    this.observer?.unobserve(row);
    this.since.delete(row);
    this.done.delete(row);
    this.held.delete(row);
  }

  /**
   * The row keyed `rowKey` is not counted as seen again until it has left the screen (the user
   * marked it by hand).
   */
  keep(rowKey: string) {
    let found = false;
    for (const row of [...this.since.keys(), ...this.done]) {
      if (row.dataset.key !== rowKey) continue;
      this.since.delete(row);
      this.done.add(row);
      this.held.add(row);
      found = true;
    }
    // Not known on screen yet (a row the focus has just scrolled to): its coming report is taken as held.
    if (!found) this.kept.add(rowKey);
  }

  /**
   * A row on screen that has just become new (a new telling joined its story): it counts as seen
   * after its own second, unless the user marked it.
   */
  rearm(row: HTMLElement) {
    if (!this.done.has(row) || this.held.has(row)) return;
    this.done.delete(row);
    this.since.set(row, performance.now());
    this.tick();
  }

  stop() {
    this.observer?.disconnect();
    this.observer = null;
    this.chunks?.disconnect();
    this.chunks = null;
    this.chunkRows.clear();
    document.removeEventListener("visibilitychange", this.restart);
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.since.clear();
    this.done.clear();
    this.held.clear();
    this.kept.clear();
  }

  private seen(entries: IntersectionObserverEntry[]) {
    const now = performance.now();
    for (const entry of entries) {
      const row = entry.target as HTMLElement;
      const height = entry.rootBounds?.height ?? 0;
      const mostly = entry.isIntersecting && (entry.intersectionRatio >= MOSTLY || (height > 0 && entry.intersectionRect.height >= MOSTLY * height));
      if (!mostly) {
        this.since.delete(row);
        this.done.delete(row);
        this.held.delete(row);
      } else if (row.dataset.key !== undefined && this.kept.delete(row.dataset.key)) {
        this.since.delete(row);
        this.done.add(row);
        this.held.add(row);
      } else if (!this.since.has(row) && !this.done.has(row)) this.since.set(row, now);
    }
    this.tick();
  }

  /** A hidden window sees nothing: the time on screen starts again when it is shown. */
  private restart = () => {
    const now = performance.now();
    for (const row of this.since.keys()) this.since.set(row, now);
    this.tick();
  };

  private tick() {
    if (this.timer !== null || this.since.size === 0) return;
    let first = Infinity;
    for (const at of this.since.values()) first = Math.min(first, at);
    this.timer = setTimeout(
      () => {
        this.timer = null;
        if (document.visibilityState === "visible") {
          const now = performance.now();
          for (const [row, at] of [...this.since]) {
            if (now - at < SEEN_AFTER_MS) continue;
            this.since.delete(row);
            this.done.add(row);
            if (row.dataset.new !== undefined && row.dataset.key !== undefined) this.onSeen(row.dataset.key);
          }
          this.tick();
        }
      },
      Math.max(50, first + SEEN_AFTER_MS - performance.now()),
    );
  }
}
