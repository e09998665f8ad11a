// The feed's items told as stories: items whose titles tell one story (grouped in the story
// worker) are shown once, by the first of them in the feed (the newest), with the others under it.
import { useEffect, useMemo, useState } from "react";
import type { FeedItem } from "../api/records";
import { storiesOf } from "../stories/storyClient";
import { sameFeedItem } from "./feedGroups";

export interface FeedStories {
  /** The story of each item, by index. */
  story: readonly number[];
  /** For each story told more than once, by its first item's key: the other items, in feed order. */
  others: ReadonlyMap<string, readonly FeedItem[]>;
  /** Whether the item at an index is its story's first (the one shown). */
  isHead: readonly boolean[];
}

/**
 * The stories of `items` (keyed by `keys`); null until the worker has answered, or when no story
 * is told twice. `focusedKey` reads the key of the row that has the keyboard focus, if any: that
 * row stays its story's shown row, so that a newer telling arriving never takes the focus away.
 */
export function useFeedStories(items: readonly FeedItem[], keys: readonly string[], focusedKey: () => string | null): FeedStories | null {
  const [answer, setAnswer] = useState<Answer | null>(null);
  useEffect(() => {
    let current = true;
    void storiesOf(items.map((item) => (typeof item.title === "string" ? item.title : ""))).then((story) => {
      if (current) setAnswer({ items, keys, story, stories: feedStories(items, keys, story, focusedKey()) });
    });
    return () => {
      current = false;
    };
  }, [items, keys, focusedKey]);
  // Until the worker has answered for refreshed items, the stories known stay told as they were
  // (a new item is a story of its own meanwhile), so that no retelling shows for a moment.
  return useMemo(() => {
    if (answer === null) return null;
    if (answer.items === items) return answer.stories;
    const known = new Map(answer.keys.map((key, index) => [key, answer.story[index]]));
    let fresh = answer.story.length;
    const story = keys.map((key) => known.get(key) ?? fresh++);
    return feedStories(items, keys, story, focusedKey());
  }, [answer, items, keys, focusedKey]);
}

interface Answer {
  items: readonly FeedItem[];
  keys: readonly string[];
  story: readonly number[];
  stories: FeedStories | null;
}

/** The stories told by `items`, each shown by its first item, or by the item keyed `keep` in its story. */
export function feedStories(items: readonly FeedItem[], keys: readonly string[], story: readonly number[], keep: string | null = null): FeedStories | null {
  const head = new Map<number, number>();
  const kept = keep === null ? -1 : keys.indexOf(keep);
  if (kept >= 0) head.set(story[kept], kept);
  items.forEach((_, index) => {
    if (!head.has(story[index])) head.set(story[index], index);
  });
  if (head.size === items.length) return null;
  const isHead = items.map((_, index) => head.get(story[index]) === index);
  const others = new Map<string, FeedItem[]>();
  items.forEach((item, index) => {
    if (isHead[index]) return;
    const key = keys[head.get(story[index])!];
    const list = others.get(key);
    if (list) list.push(item);
    else others.set(key, [item]);
  });
  return { story, others, isHead };
}

/** Whether two lists of a story's other items read the same. */
export const sameOthers = (a: readonly FeedItem[] | undefined, b: readonly FeedItem[] | undefined) =>
  a === b || (a !== undefined && b !== undefined && a.length === b.length && a.every((item, index) => sameFeedItem(item, b[index])));
