// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CalendarEvent, Tag } from "../api/records";
import {
  dayAfterKey,
  eventsOnDay,
  isToday,
  listedEvents,
  monthGrid,
  monthTitle,
  shiftMonth,
  topicsLong,
  topicsShort,
  upcomingDate,
  upcomingEvents,
} from "../pages/calendarMonth";

const event = (time: string, title = time, tags: Tag[] = []): CalendarEvent => ({
  time,
  title,
  topic_name: "Topic",
  tags,
});

// Local days in UTC and far east of it (UTC+14), where the UTC day is often the day before.
describe.each(["UTC", "Pacific/Kiritimati"])("in %s", (zone) => {
  const saved = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = zone;
  });
  afterAll(() => {
    process.env.TZ = saved;
  });

  describe("month grid", () => {
    it.each([
      // year, month (1-12), blanks before day 1, days
      [2026, 2, 0, 28], // 1 Feb 2026 is a Sunday
      [2026, 8, 6, 31], // 1 Aug 2026 is a Saturday
      [2024, 2, 4, 29], // leap year February
      [2100, 2, 1, 28], // not a leap year
      [2026, 12, 2, 31],
    ])("%i-%i starts after %i blanks and has %i days", (year, month, leadingBlanks, dayCount) => {
      expect(monthGrid(new Date(year, month - 1, 17, 23, 59))).toEqual({ year, month, leadingBlanks, dayCount });
    });

    it.each([
      // from, delta, to (year, month)
      [[2026, 1, 31], -1, [2025, 12]],
      [[2025, 12, 31], 1, [2026, 1]],
      [[2026, 3, 31], -1, [2026, 2]],
      [[2026, 1, 31], 1, [2026, 2]],
    ])("paging from %j by %i lands on the first of %j", ([y, m, d], delta, [year, month]) => {
      const target = shiftMonth(new Date(y, m - 1, d, 12), delta);
      expect([target.getFullYear(), target.getMonth() + 1, target.getDate()]).toEqual([year, month, 1]);
    });

    it("titles the month with the locale's long name and the year", () => {
      expect(monthTitle(new Date(2025, 11, 3), "en-US")).toBe("December 2025");
      expect(monthTitle(new Date(2026, 0, 1), "de-DE")).toBe("Januar 2026");
    });

    it("fills today's circle only in the current month of the current year", () => {
      const now = new Date(2026, 11, 16, 9);
      expect(isToday(monthGrid(now), 16, now)).toBe(true);
      expect(isToday(monthGrid(now), 15, now)).toBe(false);
      expect(isToday(monthGrid(new Date(2025, 11, 1)), 16, now)).toBe(false);
      expect(isToday(monthGrid(new Date(2026, 10, 1)), 16, now)).toBe(false);
    });
  });
});

describe("events of a day", () => {
  const events = [
    event("2026-03-07 09:30", "blank"),
    event("2026-03-07T14:00:00Z", "iso"),
    event("2026-03-07", "date only"),
    event("2026-03-17 10:00", "other day"),
    event("2026-03-07 18:00", "fourth"),
    event("2025-03-07 10:00", "other year"),
  ];

  it.each([
    [7, ["blank", "iso", "date only"], 1],
    [17, ["other day"], 0],
    [1, [], 0],
  ])("day %i shows %j and %i more", (day, titles, more) => {
    const { shown, more: rest } = eventsOnDay(events, 2026, 3, day);
    expect(shown.map((e) => e.title)).toEqual(titles);
    expect(rest).toBe(more);
  });

  it("matches the date as text, without time-zone conversion", () => {
    expect(eventsOnDay([event("2026-03-07T23:30:00-11:00")], 2026, 3, 7).shown).toHaveLength(1);
    expect(eventsOnDay([event("2026-3-7 10:00")], 2026, 3, 7).shown).toHaveLength(0);
  });
});

describe("upcoming list", () => {
  it("keeps the first five as received, whatever their month", () => {
    const list = ["2027-01-01", "2020-05-05", "2026-12-20", "2026-12-21", "2026-12-22", "2026-12-23"].map((t) => event(t));
    expect(upcomingEvents(list).map((e) => e.time)).toEqual(list.slice(0, 5).map((e) => e.time));
    expect(upcomingEvents(list.slice(0, 2))).toHaveLength(2);
  });

  it.each([
    ["2026-03-07 09:30", "2026-03-07"],
    ["2026-03-07 09:30 CET", "2026-03-07"],
    ["2026-03-07T09:30:00Z", "2026-03-07T09:30:00Z"],
    ["2026-03-07", "2026-03-07"],
  ])("shows %j as %j", (time, shown) => {
    expect(upcomingDate(time)).toBe(shown);
  });
});

describe("keys in the month grid", () => {
  it.each([
    // from (y, m, d), key, shift, to (y, m, d)
    [[2026, 12, 16], "ArrowLeft", false, [2026, 12, 15]],
    [[2026, 12, 1], "ArrowLeft", false, [2026, 11, 30]],
    [[2026, 12, 31], "ArrowRight", false, [2027, 1, 1]],
    [[2026, 12, 3], "ArrowUp", false, [2026, 11, 26]],
    [[2026, 12, 28], "ArrowDown", false, [2027, 1, 4]],
    [[2026, 12, 16], "Home", false, [2026, 12, 13]], // Sunday starts the week
    [[2026, 12, 16], "End", false, [2026, 12, 19]],
    [[2026, 3, 31], "PageUp", false, [2026, 2, 28]], // the month's last day where it is shorter
    [[2026, 1, 31], "PageDown", false, [2026, 2, 28]],
    [[2024, 2, 29], "PageDown", true, [2025, 2, 28]],
    [[2026, 12, 16], "PageUp", true, [2025, 12, 16]],
  ] as const)("%j %s (shift %s) goes to %j", ([y, m, d], key, shift, [ty, tm, td]) => {
    const next = dayAfterKey(new Date(y, m - 1, d), key, shift);
    expect(next && [next.getFullYear(), next.getMonth() + 1, next.getDate()]).toEqual([ty, tm, td]);
  });

  it("leaves other keys alone", () => {
    expect(dayAfterKey(new Date(2026, 11, 16), "Enter")).toBeNull();
    expect(dayAfterKey(new Date(2026, 11, 16), "a")).toBeNull();
  });
});

describe("the same event from several topics", () => {
  const from = (topic: string, time: string, title: string, tags: Tag[] = []): CalendarEvent => ({ time, title, topic_name: topic, tags });
  const blue: Tag = { label: "Vote", color: "blue" };
  const green: Tag = { label: "Law", color: "green" };

  it.each<[string, CalendarEvent[], Array<[string, string[], string[]]>]>([
    [
      "one entry at its first place, naming every topic once, with every tag once",
      [
        from("Grid", "2026-03-07 10:00", "EU vote on grid rules", [blue]),
        from("Wind", "2026-03-06", "Auction"),
        from("Policy", "2026-03-07 10:00", "EU  vote on Grid rules ", [blue, green]),
        from("Grid", "2026-03-07 10:00", "EU vote on grid rules"),
        from("Solar", "2026-03-07 10:00", "EU vote on grid rules"),
      ],
      [
        ["EU vote on grid rules", ["Grid", "Policy", "Solar"], ["Vote", "Law"]],
        ["Auction", ["Wind"], []],
      ],
    ],
    [
      "a title that tells the same story in other words is the same event; other figures make another",
      [
        from("Rates", "2026-03-18", "Harbour Reserve Bank rate decision and press conference"),
        from("Banks", "2026-03-18", "Press conference: Harbour Reserve Bank rate decision - Harbor Ledger"),
        from("Launch", "2026-03-18", "Corvane-2 launch window 1 opens"),
        from("Space", "2026-03-18", "Corvane-2 launch window 2 opens"),
      ],
      [
        ["Harbour Reserve Bank rate decision and press conference", ["Rates", "Banks"], []],
        ["Corvane-2 launch window 1 opens", ["Launch"], []],
        ["Corvane-2 launch window 2 opens", ["Space"], []],
      ],
    ],
    [
      "another time or another title is another event",
      [from("A", "2026-03-07 10:00", "Vote"), from("B", "2026-03-07 11:00", "Vote"), from("C", "2026-03-07 10:00", "Second vote")],
      [
        ["Vote", ["A"], []],
        ["Vote", ["B"], []],
        ["Second vote", ["C"], []],
      ],
    ],
  ])("%s", (_name, events, expected) => {
    const listed = listedEvents(events);
    expect(listed.map((e) => [e.title, e.topics, e.tags.map((t) => t.label)])).toEqual(expected);
  });

  it("counts the listed entries in a day and says where each comes from", () => {
    const listed = listedEvents([from("A", "2026-03-07", "Vote"), from("B", "2026-03-07", "Vote"), from("C", "2026-03-07", "Vote")]);
    expect(eventsOnDay(listed, 2026, 3, 7)).toMatchObject({ more: 0, shown: [{ title: "Vote" }] });
    expect(topicsShort(listed[0])).toBe("3 topics");
    expect(topicsLong(listed[0])).toBe("From 3 topics: A, B, C");
    expect(topicsLong(listedEvents([from("A", "2026-03-07", "Vote")])[0])).toBe("A");
  });
});
