// @vitest-environment node
import ICAL from "ical.js";
import { describe, expect, it } from "vitest";
import type { CalendarEvent } from "../api/records";
import { calendarFile, eventTime, isUpcoming } from "../pages/calendarIcs";

const event = (time: string, title: string): CalendarEvent => ({ time, title, topic_name: "Rates, Europe; weekly", tags: [{ label: "ECB", color: "blue" }] });
const LONG = `Summit on ${"grid storage and interconnectors ".repeat(6)}ends`;

/** The one event of a calendar file, as an iCalendar parser reads it. */
function parsedEvent(text: string) {
  const events = new ICAL.Component(ICAL.parse(text)).getAllSubcomponents("vevent");
  expect(events).toHaveLength(1);
  return new ICAL.Event(events[0]);
}

describe("calendarFile", () => {
  it.each([
    ["an all-day event", event("2026-12-20", "Rate decision"), "2026-12-20", true, "Rate decision"],
    ["an event with a time", event("2026-12-20 14:30", "Press conference"), "2026-12-20T14:30:00", false, "Press conference"],
    ["a time joined by T", event("2026-12-21T09:05", "Briefing"), "2026-12-21T09:05:00", false, "Briefing"],
    ["a title with commas and semicolons", event("2026-12-22", "Vote; budget, defence, energy"), "2026-12-22", true, "Vote; budget, defence, energy"],
    ["a long title", event("2026-12-23", LONG), "2026-12-23", true, LONG],
  ])("%s", (_, input, start, allDay, summary) => {
    const text = calendarFile([input], "Kestrane events", new Date(Date.UTC(2026, 11, 16, 12)));
    for (const line of text.split("\r\n")) expect(new TextEncoder().encode(line).length).toBeLessThanOrEqual(75);
    const parsed = parsedEvent(text);
    expect(parsed.summary).toBe(summary);
    expect(parsed.startDate.toString()).toBe(start);
    expect(parsed.startDate.isDate).toBe(allDay);
    expect(parsed.description).toBe("Topic: Rates, Europe; weekly");
    expect(parsed.uid).toMatch(/^[0-9a-f]{16}@kestrane\.app$/);
    expect(parsed.component.getFirstPropertyValue("dtstamp")?.toString()).toBe("2026-12-16T12:00:00Z");
  });

  it("gives each event its own UID, the same on every export, and leaves out events without a date", () => {
    const list = [event("2026-12-20", "A"), event("2026-12-20", "A"), event("soon", "B"), event("2026-02-30", "C")];
    const uids = (text: string) => new ICAL.Component(ICAL.parse(text)).getAllSubcomponents("vevent").map((v) => new ICAL.Event(v).uid);
    const first = uids(calendarFile(list, "x"));
    expect(first).toHaveLength(2);
    expect(new Set(first).size).toBe(2);
    expect(uids(calendarFile(list, "x"))).toEqual(first);
  });
});

describe("eventTime and isUpcoming", () => {
  it.each([
    ["2026-12-20", true],
    ["2026-12-20 all day", true],
    ["2026-12-20 25:00", true],
    ["2026-12-20T08:00Z", false],
  ])("%s is all day: %s", (time, allDay) => expect(eventTime(time)?.allDay).toBe(allDay));

  it("counts today as upcoming, yesterday not", () => {
    const today = new Date(2026, 11, 16, 18);
    expect(isUpcoming(event("2026-12-16", "x"), today)).toBe(true);
    expect(isUpcoming(event("2026-12-15 23:59", "x"), today)).toBe(false);
    expect(isUpcoming(event("no date", "x"), today)).toBe(false);
  });
});
