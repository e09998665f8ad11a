// The aggregated feed's groups: one per source site (or source label), largest first.
import type { FeedItem, FeedSource, Tag } from "../api/records";
import { onSessionReset } from "../base/sessionReset";
import { hostLabel } from "./hostLabel";

export interface FeedGroup {
  /** The group's key, also its label. */
  key: string;
  items: FeedItem[];
}

// Labels of the source addresses seen lately: grouping and the rows ask for the same ones, and a
// refreshed topic brings new records for the same addresses; reading the address is the costly
// part. Emptied when it passes LABELS_KEPT entries.
const labels = new Map<string, string>();
const LABELS_KEPT = 50_000;
// The addresses are the signed-in user's sources: they go with the session.
onSessionReset(() => labels.clear());

/**
 * A source URL as a link target: only http and https URLs, spelled plainly from their first
 * character (no blanks or controls that a browser would strip); anything else is no link.
 */
export function linkTarget(url: unknown): string | null {
  return typeof url === "string" && /^https?:\/\/[^\s]/i.test(url) ? url : null;
}

/** The label of a feed source: its `domain`, or the site name of its `url`. */
export function sourceLabel(source: FeedSource): string {
  if (source?.domain) return source.domain;
  const url = source?.url ?? "";
  if (typeof url !== "string") return hostLabel(url);
  let label = labels.get(url);
  if (label === undefined) {
    if (labels.size >= LABELS_KEPT) labels.clear();
    label = hostLabel(url);
    labels.set(url, label);
  }
  return label;
}

/** Groups the items by source; groups ordered by item count, most first, ties in order of first sight. */
export function groupFeed(items: FeedItem[]): FeedGroup[] {
  const groups = new Map<string, FeedItem[]>();
  const add = (key: string, item: FeedItem) => {
    let list = groups.get(key);
    if (!list) groups.set(key, (list = []));
    // Items are walked in order, so a repeat of this item can only be the group's last entry.
    if (list[list.length - 1] !== item) list.push(item);
  };
  for (const item of items) {
    if (item.sources && item.sources.length > 0) {
      for (const source of item.sources) add(sourceLabel(source), item);
    } else {
      add(item.source ? item.source : "Other", item);
    }
  }
  // Array.prototype.sort is stable: equal counts keep their first-sight order.
  return [...groups].map(([key, list]) => ({ key, items: list })).sort((a, b) => b.items.length - a.items.length);
}

/**
 * React keys for a list of items: the first source's URL (or the source label) and the title, with
 * a counter for repeats. A refreshed feed keeps its rows by content rather than by position, so
 * items added at the top do not redraw every row below them.
 */
export function feedItemKeys(items: FeedItem[]): string[] {
  const seen = new Map<string, number>();
  return items.map((item) => {
    const base = `${item.sources?.[0]?.url ?? item.source ?? ""}\n${item.title}`;
    const repeat = seen.get(base) ?? 0;
    seen.set(base, repeat + 1);
    return repeat === 0 ? base : `${base}\n${repeat}`;
  });
}

function sameList<T>(a: T[] | undefined, b: T[] | undefined, same: (x: T, y: T) => boolean): boolean {
  if (a === b) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  return a.every((x, i) => same(x, b[i]));
}

const sameSource = (a: FeedSource, b: FeedSource) => a === b || (a?.url === b?.url && a?.domain === b?.domain);
const sameTag = (a: Tag, b: Tag) => a === b || (a?.label === b?.label && a?.color === b?.color);

/** Whether two items show the same: a refreshed topic brings new records for unchanged items. */
export function sameFeedItem(a: FeedItem, b: FeedItem): boolean {
  return (
    a === b ||
    (a.time === b.time &&
      a.title === b.title &&
      a.summary === b.summary &&
      a.source === b.source &&
      sameList(a.sources, b.sources, sameSource) &&
      sameList(a.tags, b.tags, sameTag))
  );
}
