// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { TopicUnseen } from "../alerts/readStateStore";
import type { AlertItem } from "../alerts/watchedTopics";
import type { CalendarEvent } from "../api/records";
import { comingUp, newSinceLastVisit } from "../pages/todayView";

const event = (time: string, title: string, topic = "Rates"): CalendarEvent => ({ time, title, topic_name: topic, tags: [] });
const story = (title: string, foundAt: number): AlertItem => ({ title, url: null, site: "example.org", time: "09:00", foundAt });

describe("Today: coming up", () => {
  // Thursday 2026-03-05, mid-afternoon, local time.
  const now = new Date(2026, 2, 5, 15, 30);

  it.each([
    { what: "earlier today", time: "2026-03-05 08:00", listed: true },
    { what: "today without a time", time: "2026-03-05", listed: true },
    { what: "yesterday", time: "2026-03-04 23:59", listed: false },
    { what: "the seventh day", time: "2026-03-11 23:00", listed: true },
    { what: "the eighth day", time: "2026-03-12 00:00", listed: false },
    { what: "a time with no date", time: "soon", listed: false },
  ])("$what: listed $listed", ({ time, listed }) => {
    expect(comingUp([event(time, "Hearing")], now).map((e) => e.title)).toEqual(listed ? ["Hearing"] : []);
  });

  it("lists an event collected from several topics once, naming them, in time order", () => {
    const coming = comingUp(
      [
        event("2026-03-09 10:00", "Rate decision", "Rates"),
        event("2026-03-06 09:00", "Budget vote", "Budget"),
        event("2026-03-09 10:00", "rate  Decision", "Housing"),
        event("2026-03-09 10:00", "Rate decision", "Rates"),
      ],
      now,
    );
    expect(coming.map((e) => [e.title, e.topics])).toEqual([
      ["Budget vote", ["Budget"]],
      ["Rate decision", ["Rates", "Housing"]],
    ]);
  });
});

describe("Today: new since the last visit", () => {
  it("gives each topic with new items its count and three newest stories, the watched ones first, else in the given order", () => {
    const topic = (id: string, name: string, stories: AlertItem[], count = stories.length): TopicUnseen => ({ id, name, count, stories, changedAt: 0, visit: 0 });
    const topics = [
      topic("4", "Unwatched", [story("u1", 5)]),
      topic("2", "Budget", [4, 3, 2, 1].map((n) => story(`b${n}`, n)), 7),
      topic("1", "Rates", [story("r1", 1)]),
      topic("3", "Quiet", []),
    ];
    const watched = new Set(["1", "2", "3"]);
    expect(newSinceLastVisit(topics, (id) => watched.has(id)).map((t) => [t.name, t.count, t.stories.map((s) => s.title)])).toEqual([
      ["Budget", 7, ["b4", "b3", "b2"]],
      ["Rates", 1, ["r1"]],
      ["Unwatched", 1, ["u1"]],
    ]);
  });
});
