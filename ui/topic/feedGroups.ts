// The aggregated feed's groups: one per source site (or source label), largest first.
import type { FeedItem, FeedSource } from "../api/records";
import { hostLabel } from "./hostLabel";

export interface FeedGroup {
  /** The group's key, also its label. */
  key: string;
  items: FeedItem[];
}

/** The label of a feed source: its `domain`, or the site name of its `url`. */
export function sourceLabel(source: FeedSource): string {
  return source.domain ? source.domain : hostLabel(source.url ?? "");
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
