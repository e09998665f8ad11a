// @vitest-environment node
// The read state of a topic: what counts as new, seen, seen then new again, and how two windows'
// records of one topic merge.
import { describe, expect, it } from "vitest";
import {
  baseline,
  markSeen,
  markUnseen,
  mergeRead,
  parseRead,
  READ_LIMITS,
  serializeRead,
  unseenKeys,
  visited,
  type TopicRead,
} from "../alerts/readState";
import { itemKey } from "../alerts/watchedTopics";
import type { FeedItem } from "../api/records";

const item = (n: number): FeedItem => ({ time: "09:00", title: `Item ${n}`, summary: "", tags: [], sources: [{ url: `https://example.org/${n}` }] });
const keysOf = (...ns: number[]) => ns.map((n) => itemKey(item(n)));
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);
const unseenTitles = (read: TopicRead, feed: number[]) => {
  const keys = keysOf(...feed);
  const unseen = new Set(unseenKeys(read, keys));
  return feed.filter((_, index) => unseen.has(keys[index]));
};

describe("read state of one topic", () => {
  it.each<{ what: string; steps: (read: TopicRead) => TopicRead; feed: number[]; unseen: number[] }>([
    { what: "a first meeting takes the feed as seen (baseline)", steps: (r) => r, feed: [1, 2, 3], unseen: [] },
    { what: "items arriving after it are new", steps: (r) => r, feed: [5, 4, 1, 2, 3], unseen: [5, 4] },
    { what: "a new item seen on screen is no longer new", steps: (r) => markSeen(r, keysOf(5), 10), feed: [5, 4, 1, 2, 3], unseen: [4] },
    { what: "an item marked not seen by hand is new again", steps: (r) => markUnseen(r, keysOf(2)[0], 10), feed: [1, 2, 3], unseen: [2] },
    {
      what: "seen, then marked not seen, then seen again: seen",
      steps: (r) => markSeen(markUnseen(r, keysOf(2)[0], 10), keysOf(2), 11),
      feed: [1, 2, 3],
      unseen: [],
    },
    {
      what: "an item that dropped out of the feed and stayed within the cap is still seen when it comes back",
      steps: (r) => markSeen(r, keysOf(...range(10, 100)), 10, keysOf(...range(10, 100))),
      feed: [1, ...range(10, 20)],
      unseen: [],
    },
    {
      what: "an item pushed out of the cap by newer ones is new when it comes back, once",
      steps: (r) => {
        const later = range(1000, 1000 + READ_LIMITS.seenPerTopic);
        return markSeen(r, keysOf(...later), 10, keysOf(...later));
      },
      feed: [1, 1000],
      unseen: [1],
    },
  ])("$what", ({ steps, feed, unseen }) => {
    const read = steps(baseline(keysOf(1, 2, 3), 5));
    expect(unseenTitles(read, feed)).toEqual(unseen);
    expect(read.seen.length).toBeLessThanOrEqual(READ_LIMITS.seenPerTopic);
  });

  it("a topic met with items already known elsewhere as new keeps those new", () => {
    const read = baseline(keysOf(3, 2, 1), 5, keysOf(1));
    expect(unseenTitles(read, [3, 2, 1])).toEqual([3, 2]);
  });

  it("the cap keeps the keys of the current feed, however many older keys are seen", () => {
    const feed = range(0, 300);
    let read = baseline(keysOf(...feed), 1);
    read = markSeen(read, keysOf(...range(5000, 5000 + 2 * READ_LIMITS.seenPerTopic)), 2, keysOf(...feed));
    expect(read.seen.length).toBe(READ_LIMITS.seenPerTopic);
    expect(unseenTitles(read, feed)).toEqual([]);
  });
});

describe("two windows of one account", () => {
  const start = baseline(keysOf(1, 2, 3), 5);
  // New items 4 and 5 arrive in both windows.
  const feed = [5, 4, 1, 2, 3];
  it.each<{ what: string; a: (r: TopicRead) => TopicRead; b: (r: TopicRead) => TopicRead; unseen: number[] }>([
    { what: "each saw a different item: both are seen", a: (r) => markSeen(r, keysOf(4), 10), b: (r) => markSeen(r, keysOf(5), 11), unseen: [] },
    { what: "one saw nothing: the other's seeing stays", a: (r) => r, b: (r) => markSeen(r, keysOf(5), 11), unseen: [4] },
    {
      what: "one marked an item not seen after the other had seen it: the later mark wins",
      a: (r) => markSeen(r, keysOf(4), 10),
      b: (r) => markUnseen(markSeen(r, keysOf(4), 10), keysOf(4)[0], 20),
      unseen: [5, 4],
    },
    {
      what: "one saw again an item the other had marked not seen earlier: seen",
      a: (r) => markUnseen(r, keysOf(2)[0], 10),
      b: (r) => markSeen(markUnseen(r, keysOf(2)[0], 10), keysOf(2), 30),
      unseen: [5, 4],
    },
  ])("$what, whichever merges first", ({ a, b, unseen }) => {
    const mine = a(start);
    const theirs = b(start);
    const ab = mergeRead(mine, theirs);
    const ba = mergeRead(theirs, mine);
    expect(unseenTitles(ab, feed)).toEqual(unseen);
    expect(unseenTitles(ba, feed)).toEqual(unseen);
    // Taking the merged record again changes nothing: both windows end at the same state.
    expect(mergeRead(ab, ba)).toBe(ab);
  });

  it("keeps the later visit", () => {
    expect(mergeRead(visited(start, 100), visited(start, 50)).visit).toBe(100);
  });
});

describe("the stored record", () => {
  it("reads back what was stored; an unreadable one is met anew", () => {
    const read = markUnseen(markSeen(baseline(keysOf(1, 2), 5), keysOf(3), 6), keysOf(1)[0], 7);
    expect(parseRead(serializeRead(read))).toEqual(read);
    for (const bad of ["not json", "null", '{"seen":3}', 42]) expect(parseRead(bad)).toBeNull();
    // Keys that no itemKey makes are dropped.
    expect(parseRead(JSON.stringify({ visit: 1, seen: "abc <script> def", marks: { "x y": 3 } }))?.seen).toEqual(["abc", "def"]);
  });
});
