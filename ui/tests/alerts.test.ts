// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { FeedItem, Topic } from "../api/records";
import { composeNotifications } from "../alerts/alertNotifications";
import { CheckSchedule, INTERVAL_CHOICES, nextDelay, type Clock } from "../alerts/checkSchedule";
import {
  alertGroups,
  alertItem,
  alertKey,
  followRead,
  type AlertItem,
  applyCheck,
  applyFeed,
  capSeen,
  capUnread,
  LIMITS,
  markAllRead,
  newWatch,
  parseRecord,
  serializeRecord,
  storageKey,
  totalUnread,
  type AlertsRecord,
} from "../alerts/watchedTopics";
import { buildLibraryTable } from "../navigator/libraryItems";
import { rowCount, unreadSums } from "../navigator/unreadSums";

const item = (title: string, url?: string, time = "09:00"): FeedItem => ({
  time,
  title,
  summary: "",
  tags: [],
  sources: url === undefined ? [] : [{ url }],
});
const topic = (news: FeedItem[], name = "Rates"): Topic =>
  ({ name, news, status: { active: true, label: "" }, insights: 0, lastScan: "", executiveSummary: { text: "", points: [] } }) as Topic;

describe("new items and the seen set", () => {
  const a = item("A", "https://a.example/1");
  const b = item("B", "https://b.example/2");
  it.each([
    // what the feed held when watched, the feeds of later checks, the titles found new by each
    ["the same URL twice in one feed counts once", [a], [[b, { ...b, title: "B again" }]], [["B"]]],
    ["an item without URL is known by its title and time", [item("No link")], [[item("No link"), item("No link", undefined, "10:00")]], [["No link"]]],
    ["a retitled item with the same URL is not new", [a], [[{ ...a, title: "A, updated" }]], [[]]],
    ["an item that comes back after it left is not new", [a, b], [[b], [a, b]], [[], []]],
    ["a check with nothing new finds nothing", [a], [[a], [a]], [[], []]],
  ])("%s", (_name, watched, checks, expected) => {
    let state = newWatch(topic(watched));
    checks.forEach((feed, index) => {
      const result = applyFeed(state, topic(feed), index, false);
      expect(result.fresh.map((found) => found.title)).toEqual(expected[index]);
      state = result.watched;
    });
  });

  it("leaves the record as it was when an answer brings nothing new", () => {
    const watched = newWatch(topic([item("A", "https://a.example/1")]));
    const record: AlertsRecord = { topics: { "1": watched }, notifications: null };
    expect(applyCheck(record, "1", topic([item("A", "https://a.example/1")]), 5)).toEqual({ record, fresh: null });
    expect(applyCheck(record, "1", topic([item("A", "https://a.example/1")]), 5).record).toBe(record);
    // A renamed topic or an item that left changes it.
    expect(applyCheck(record, "1", topic([item("A", "https://a.example/1")], "Rates, renamed"), 5).record).not.toBe(record);
    expect(applyCheck(record, "1", topic([]), 5).record.topics["1"].current).toBe(0);
  });

  it("keeps unread items until read, newest find first; an opened topic reads them", () => {
    let state = newWatch(topic([]));
    state = applyFeed(state, topic([item("One", "https://x.example/1")]), 1, false).watched;
    state = applyFeed(state, topic([item("Two", "https://x.example/2"), item("One", "https://x.example/1")]), 2, false).watched;
    expect(state.unread.map((found) => found.title)).toEqual(["Two", "One"]);
    const opened = applyFeed(state, topic([item("Three", "https://x.example/3")]), 3, true);
    expect(opened.watched.unread).toEqual([]);
    expect(applyFeed(opened.watched, topic([item("Three", "https://x.example/3")]), 4, false).fresh).toEqual([]);
  });

  it("forgets the oldest departed items past the cap, never those in the feed", () => {
    const feed = Array.from({ length: 10 }, (_, i) => item(`Now ${i}`, `https://now.example/${i}`));
    let state = newWatch(topic([item("Old", "https://old.example/0")]));
    for (let round = 0; round < LIMITS.seenPerTopic / 10 + 1; round++) {
      const batch = Array.from({ length: 10 }, (_, i) => item(`R${round}-${i}`, `https://r.example/${round}/${i}`));
      state = applyFeed(state, topic(batch), round, true).watched;
    }
    expect(state.seen.length).toBe(LIMITS.seenPerTopic);
    // The first item has been pushed out: seen again, it is new again.
    expect(applyFeed(state, topic([item("Old", "https://old.example/0")]), 0, false).fresh).toHaveLength(1);
    state = applyFeed(state, topic(feed), 0, true).watched;
    expect(state.seen.slice(0, 10)).toHaveLength(10);
    expect(applyFeed(state, topic(feed), 0, false).fresh).toEqual([]);
  });

  it("keeps the total within its cap, dropping departed keys first", () => {
    const many = (prefix: string, count: number) => Array.from({ length: count }, (_, i) => `${prefix}${i}`);
    const record: AlertsRecord = {
      notifications: null,
      topics: {
        "1": { name: "Big", seen: many("b", LIMITS.seenTotal), current: 10, unread: [] },
        "2": { name: "Small", seen: many("s", 50), current: 50, unread: [] },
      },
    };
    const capped = capSeen(record);
    expect(capped.topics["1"].seen.length + capped.topics["2"].seen.length).toBe(LIMITS.seenTotal);
    expect(capped.topics["2"].seen).toHaveLength(50);
  });

  it("keeps the unread items of all topics within their total cap, the oldest found going first", () => {
    const found = (count: number, from: number) =>
      Array.from({ length: count }, (_, i) => ({ title: `t${from - i}`, url: null, site: "", time: "", foundAt: from - i }));
    const record: AlertsRecord = {
      notifications: null,
      topics: {
        "1": { name: "Old", seen: [], current: 0, unread: found(LIMITS.unreadPerTopic, 1_000) },
        "2": { name: "New", seen: [], current: 0, unread: found(LIMITS.unreadTotal, 5_000) },
      },
    };
    const capped = capUnread(record);
    expect(totalUnread(capped)).toBe(LIMITS.unreadTotal);
    expect(capped.topics["1"].unread).toEqual([]);
    expect(capped.topics["2"]).toBe(record.topics["2"]);
    const small = { ...record, topics: { "1": record.topics["1"] } };
    expect(capUnread(small)).toBe(small);
  });

  it("reads back only what it can trust from storage", () => {
    expect(parseRecord("not json").topics).toEqual({});
    const stored = parseRecord(
      JSON.stringify({
        topics: {
          "7": { name: "Oil", seen: ["k", 3], current: 9, unread: [{ title: "T", url: "javascript:alert(1)", site: "s", time: "1", foundAt: 1 }] },
          "../x": { name: "Bad id", seen: [], current: 0, unread: [] },
        },
        notifications: "yes",
      }),
    );
    expect(Object.keys(stored.topics)).toEqual(["7"]);
    expect(stored.topics["7"]).toMatchObject({ seen: ["k"], current: 1, unread: [{ url: null }] });
    expect(stored.notifications).toBeNull();
    expect(storageKey({ id: 42, name: "A" })).toBe("alerts:42");
    // What is written reads back the same, the seen keys stored as one text.
    const record: AlertsRecord = {
      topics: {
        "3": { name: "Quiet", seen: [], current: 0, unread: [] },
        "7": { name: 'Oil "crude"', seen: ["k1", "k2"], current: 1, unread: [{ title: "T", url: "https://x.example/", site: "s", time: "1", foundAt: 1 }] },
      },
      notifications: false,
    };
    const text = serializeRecord(record);
    expect(JSON.parse(text).topics["7"].seen).toBe("k1 k2");
    expect(parseRecord(text)).toEqual(record);
    expect(storageKey({ name: "No id" })).toBeNull();
  });

  it("groups unread items by topic, the newest find first, and marks all read", () => {
    const record: AlertsRecord = {
      notifications: null,
      topics: {
        "1": { name: "Old news", seen: [], current: 0, unread: [{ title: "x", url: null, site: "", time: "", foundAt: 1 }] },
        "2": { name: "Fresh", seen: [], current: 0, unread: [{ title: "y", url: null, site: "", time: "", foundAt: 5 }] },
        "3": { name: "Quiet", seen: [], current: 0, unread: [] },
      },
    };
    expect(alertGroups(record).map((group) => group.name)).toEqual(["Fresh", "Old news"]);
    expect(totalUnread(markAllRead(record))).toBe(0);
  });
});

describe("unread items follow the read state", () => {
  const [a, b, c] = ["A", "B", "C"].map((title, n) => alertItem(item(title, `https://x.example/${n}`), n));
  // An item kept by an older version, without its key: known by its address.
  const legacy = { ...alertItem(item("L", "https://x.example/legacy"), 9), key: undefined };
  const watched = (unread: AlertItem[]): AlertsRecord => ({ notifications: null, topics: { "1": { name: "Rates", seen: [], current: 0, unread } } });
  it.each<{ what: string; unread: AlertItem[]; seen: string[] | null; unseen: AlertItem[] | null; after: string[] | "same" }>([
    { what: "a topic the read state has not met stays as it is", unread: [a, b], seen: null, unseen: null, after: "same" },
    { what: "items seen on the topic page go", unread: [a, b], seen: ["A"], unseen: [b], after: ["B"] },
    { what: "an item of an older record is known by its address", unread: [legacy, a], seen: ["L"], unseen: [a], after: ["A"] },
    { what: "unseen items no check found are added, newest first", unread: [b], seen: [], unseen: [c, b], after: ["C", "B"] },
    { what: "nothing to change: the same record", unread: [a], seen: [], unseen: [a], after: "same" },
  ])("$what", ({ unread, seen, unseen, after }) => {
    const record = watched(unread);
    const keys = new Map([a, b, c, legacy].map((x) => [x.title, alertKey(x)]));
    const seenKeys = new Set((seen ?? []).map((title) => keys.get(title)));
    const next = followRead(record, (_, key) => (seen === null ? null : seenKeys.has(key)), () => unseen);
    if (after === "same") expect(next).toBe(record);
    else expect(next.topics["1"].unread.map((x) => x.title)).toEqual(after);
  });
});

describe("unread counts in the Library", () => {
  const folder = (id: number, children: unknown[]) => ({ id, name: `F${id}`, icon: "folder", children });
  const leaf = (id: number, children?: unknown[]) => ({ id, name: `T${id}`, icon: "feed", children });
  const { items } = buildLibraryTable({
    roots: [folder(1, [folder(2, [leaf(3), leaf(4)]), leaf(5)]), leaf(6, [leaf(7)]), folder(8, [])],
  } as never);
  const sums = unreadSums(items, new Map([["3", 2], ["4", 1], ["5", 4], ["7", 3]]));

  it.each([
    ["1", false, 7],
    ["1", true, 0],
    ["2", false, 3],
    ["5", false, 4],
    ["6", false, 3],
    ["8", false, 0],
  ])("row %s (open: %s) shows %i", (key, open, count) => {
    expect(rowCount(sums, key, open)).toBe(count);
  });
});

describe("notifications of a check", () => {
  const found = (title: string) => ({ title, url: null, site: "", time: "", foundAt: 0 });
  it("sends one per topic, at most three, with the newest title and how many more", () => {
    const notes = composeNotifications([
      { id: "1", name: "Rates", fresh: [found("Fed holds"), found("ECB cuts"), found("BoE waits")] },
      { id: "2", name: "Oil", fresh: [found("Brent up")] },
      { id: "3", name: "Chips", fresh: [found("New fab")] },
      { id: "4", name: "Fourth", fresh: [found("Left out")] },
    ]);
    expect(notes).toEqual([
      { topicId: "1", title: "New in Rates", body: "Fed holds and 2 more" },
      { topicId: "2", title: "New in Oil", body: "Brent up" },
      { topicId: "3", title: "New in Chips", body: "New fab" },
    ]);
  });
});

/** A clock whose time moves only when the test says so. */
function fakeClock() {
  let now = 0;
  let timers: Array<{ at: number; run: () => void; id: number }> = [];
  let next = 1;
  const clock: Clock = {
    now: () => now,
    setTimeout: (run, ms) => {
      timers.push({ at: now + ms, run, id: next });
      return next++;
    },
    clearTimeout: (id) => {
      timers = timers.filter((timer) => timer.id !== id);
    },
  };
  const advance = async (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = timers.filter((timer) => timer.at <= end).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      timers = timers.filter((timer) => timer !== due);
      now = due.at;
      due.run();
      await settle();
    }
    now = end;
  };
  return { clock, advance };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("check schedule", () => {
  const MINUTE = 60_000;

  it("checks everything at once, four at a time, then every interval", async () => {
    const { clock, advance } = fakeClock();
    const waiting: Array<() => void> = [];
    const started: string[] = [];
    let idle = 0;
    const schedule = new CheckSchedule({
      clock,
      intervalMs: 10 * MINUTE,
      check: (id) => {
        started.push(id);
        return new Promise<void>((resolve) => waiting.push(resolve));
      },
      onIdle: () => idle++,
    });
    schedule.setTopics(["1", "2", "3", "4", "5", "6"]);
    expect(started).toEqual(["1", "2", "3", "4"]);
    waiting.shift()!();
    await settle();
    expect(started).toHaveLength(5);
    while (waiting.length) {
      waiting.shift()!();
      await settle();
    }
    expect(started).toHaveLength(6);
    expect(idle).toBe(1);
    await advance(10 * MINUTE - 1);
    expect(started).toHaveLength(6);
    await advance(1);
    expect(started).toHaveLength(10);
    schedule.stop();
  });

  it("waits twice as long after each failure, up to the cap, and back to the interval after a success", async () => {
    expect([0, 1, 2, 3, 4, 9].map((failures) => nextDelay(failures, 10 * MINUTE, 120 * MINUTE) / MINUTE)).toEqual([10, 20, 40, 80, 120, 120]);
    const { clock, advance } = fakeClock();
    const times: number[] = [];
    let fail = true;
    const schedule = new CheckSchedule({
      clock,
      intervalMs: 10 * MINUTE,
      check: () => {
        times.push(clock.now() / MINUTE);
        return fail ? Promise.reject(new Error("503")) : Promise.resolve();
      },
    });
    schedule.setTopics(["1"]);
    await settle();
    await advance(20 * MINUTE + 40 * MINUTE);
    fail = false;
    await advance(80 * MINUTE + 10 * MINUTE);
    expect(times).toEqual([0, 20, 60, 140, 150]);
    schedule.stop();
  });

  it("checks nothing while offline and catches up when the network returns", async () => {
    const { clock, advance } = fakeClock();
    let online = false;
    const started: string[] = [];
    const schedule = new CheckSchedule({
      clock,
      isOnline: () => online,
      check: async (id) => void started.push(id),
    });
    schedule.setTopics(["1", "2"]);
    await advance(60 * MINUTE);
    expect(started).toEqual([]);
    online = true;
    schedule.pump();
    await settle();
    expect(started).toEqual(["1", "2"]);
    schedule.stop();
  });

  it("counts a topic opened by the user as checked", async () => {
    const { clock, advance } = fakeClock();
    const started: string[] = [];
    const schedule = new CheckSchedule({ clock, intervalMs: 10 * MINUTE, check: async (id) => void started.push(id) });
    schedule.setTopics(["1"]);
    await settle();
    await advance(5 * MINUTE);
    schedule.checked("1");
    await advance(10 * MINUTE - 1);
    expect(started).toEqual(["1"]);
    await advance(1);
    expect(started).toEqual(["1", "1"]);
    schedule.stop();
  });

  describe("checks on time", () => {
    /** Topics "1" to "3", all checked once at the start; "3" fails from then on when `failing3`. */
    async function started(failing3 = false) {
      const { clock, advance } = fakeClock();
      const checked: string[] = [];
      const schedule = new CheckSchedule({
        clock,
        intervalMs: 10 * MINUTE,
        check: (id) => {
          checked.push(id);
          return failing3 && id === "3" ? Promise.reject(new Error("503")) : Promise.resolve();
        },
      });
      schedule.setTopics(["1", "2", "3"]);
      await settle();
      expect(checked).toEqual(["1", "2", "3"]);
      checked.length = 0;
      return { schedule, checked, advance };
    }

    it.each([
      { when: "back after more than a minute hidden", hiddenMs: MINUTE + 1, expected: ["1", "2", "3"] },
      { when: "back after exactly a minute hidden", hiddenMs: MINUTE, expected: [] },
      { when: "back after a few seconds hidden", hiddenMs: 5000, expected: [] },
    ])("$when: checks $expected", async ({ hiddenMs, expected }) => {
      const { schedule, checked, advance } = await started();
      await advance(2 * MINUTE);
      schedule.hidden();
      await advance(hiddenMs);
      schedule.shown();
      await settle();
      expect(checked).toEqual(expected);
      // At the ten-minute turn: the topics checked on return are not checked twice.
      await advance(10 * MINUTE - 2 * MINUTE - hiddenMs);
      expect(checked).toEqual(["1", "2", "3"]);
      schedule.stop();
    });

    it("checks the other watched topics when an open topic's stream brings news, and resolves when they are done", async () => {
      const { schedule, checked, advance } = await started();
      await advance(3 * MINUTE);
      schedule.checked("2");
      let done = false;
      void schedule.checkNow({ failing: false, except: "2" }).then(() => (done = true));
      await settle();
      expect(checked).toEqual(["1", "3"]);
      expect(done).toBe(true);
      schedule.stop();
    });

    it.each(INTERVAL_CHOICES.map((minutes) => ({ minutes })))("with an interval of $minutes minutes, checks again that long after the last", async ({ minutes }) => {
      const { schedule, checked, advance } = await started();
      await advance(MINUTE);
      schedule.setIntervalMs(minutes * MINUTE);
      await advance((minutes - 1) * MINUTE - 1);
      expect(checked).toEqual([]);
      await advance(1);
      expect(checked).toEqual(["1", "2", "3"]);
      schedule.stop();
    });

    it("keeps a failing topic's backoff on the client's own checks; the user's Check now includes it, and its backoff grows", async () => {
      const { schedule, checked, advance } = await started(true);
      // "3" failed once: next at 20 minutes. A return at 5 minutes leaves it waiting.
      schedule.hidden();
      await advance(5 * MINUTE);
      schedule.shown();
      await settle();
      expect(checked).toEqual(["1", "2"]);
      checked.length = 0;
      // Check now asks for all; "3" fails a second time, so it waits 40 minutes from here.
      await advance(MINUTE);
      await schedule.checkNow({ failing: true });
      expect(checked).toEqual(["1", "2", "3"]);
      checked.length = 0;
      await advance(40 * MINUTE - 1);
      expect(checked.filter((id) => id === "3")).toEqual([]);
      await advance(1);
      expect(checked.filter((id) => id === "3")).toEqual(["3"]);
      schedule.stop();
    });

    it.each([
      { stored: 30, read: 30 },
      { stored: 5, read: 5 },
      { stored: 7, read: undefined },
      { stored: "60", read: undefined },
      { stored: undefined, read: undefined },
    ])("keeps the chosen interval $stored in the user's record as $read", ({ stored, read }) => {
      const record = parseRecord(JSON.stringify({ topics: {}, notifications: null, interval: stored }));
      expect(record.interval).toBe(read);
      expect(parseRecord(serializeRecord(record))).toEqual(record);
    });

    it("runs Check now at most four at a time and ends once every topic is checked", async () => {
      const { clock, advance } = fakeClock();
      const waiting: Array<() => void> = [];
      let running = 0;
      let most = 0;
      const schedule = new CheckSchedule({
        clock,
        check: () => {
          most = Math.max(most, ++running);
          return new Promise<void>((resolve) => waiting.push(() => (running--, resolve())));
        },
      });
      schedule.setTopics(["1", "2", "3", "4", "5", "6", "7"]);
      while (waiting.length) {
        waiting.shift()!();
        await settle();
      }
      await advance(MINUTE);
      let done = false;
      void schedule.checkNow({ failing: true }).then(() => (done = true));
      expect(running).toBe(4);
      while (waiting.length) {
        expect(done).toBe(false);
        waiting.shift()!();
        await settle();
      }
      expect(done).toBe(true);
      expect(most).toBe(4);
      schedule.stop();
    });
  });
});
