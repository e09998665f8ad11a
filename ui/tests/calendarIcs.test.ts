// @vitest-environment node
import ICAL from "ical.js";
import { describe, expect, it } from "vitest";
import type { CalendarEvent } from "../api/records";
import { calendarFile, isUpcoming } from "../pages/calendarIcs";
import { eventTime } from "../pages/eventTime";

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

describe("calendarFile with hostile texts", () => {
  const EVENT_PROPERTIES = ["uid", "sequence", "dtstamp", "dtstart", "dtend", "x-microsoft-cdo-alldayevent", "x-microsoft-msncalendar-alldayevent", "summary", "description", "categories"];
  // Each text goes into every field (calendar name, title, topic, tag) and must come back as one
  // line of the same text, with each run of control characters a blank.
  const hostile: Array<[string, string]> = [
    ["A\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nSUMMARY:Injected\r\nURL:https://evil.example\r\nEND:VEVENT", "A END:VEVENT BEGIN:VEVENT SUMMARY:Injected URL:https://evil.example END:VEVENT"],
    ["B\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nEND:VALARM", "B BEGIN:VALARM ACTION:DISPLAY TRIGGER:-PT5M END:VALARM"],
    ["C\r\nEND:VCALENDAR\r\nBEGIN:VCALENDAR\r\nX-WR-CALNAME:Evil", "C END:VCALENDAR BEGIN:VCALENDAR X-WR-CALNAME:Evil"],
    ["lone cr\rURL:https://evil.example", "lone cr URL:https://evil.example"],
    ["lf\nX-WR-CALNAME:Evil", "lf X-WR-CALNAME:Evil"],
    ["fold\r\n X-INJECT:1", "fold  X-INJECT:1"],
    ["nul\u0000 esc\u001b[31m del\u007f c1\u0085 tab\tend", "nul  esc [31m del  c1  tab end"],
    ["back\\slash; semi, comma \\n \"quoted\"", "back\\slash; semi, comma \\n \"quoted\""],
    ["𝐀 🇪🇺 line\u2028para\u2029 x ", "𝐀 🇪🇺 line\u2028para\u2029 x"],
  ];

  it.each(hostile)("%j", (input, clean) => {
    const events: CalendarEvent[] = [
      { time: "2026-12-20", title: input, topic_name: input, tags: [{ label: input, color: "red" }] },
      { time: "2026-12-21 10:00", title: "Second", topic_name: input, tags: [] },
    ];
    const text = calendarFile(events, input, new Date(Date.UTC(2026, 11, 16, 12)));
    // Only CRLF line ends; no other control character reaches the file.
    expect(text.replace(/\r\n/g, "")).not.toMatch(/[\u0000-\u001f\u007f-\u009f]/);
    const calendar = new ICAL.Component(ICAL.parse(text));
    expect(calendar.name).toBe("vcalendar");
    expect(calendar.getAllProperties().map((p) => p.name).sort()).toEqual(["method", "name", "prodid", "version", "x-wr-calname"]);
    for (const name of ["name", "x-wr-calname"]) {
      // ICAL.js does not know these as text: undo the TEXT escaping it leaves.
      const raw = String(calendar.getFirstPropertyValue(name));
      expect(raw.replace(/\\([\\;,nN])/g, (_, c: string) => (c === "n" || c === "N" ? "\n" : c))).toBe(clean);
    }
    const vevents = calendar.getAllSubcomponents();
    expect(vevents.map((v) => v.name)).toEqual(["vevent", "vevent"]);
    const [first, second] = vevents.map((v) => new ICAL.Event(v));
    expect(first.summary).toBe(clean);
    expect(first.description).toBe(`Topic: ${clean}`);
    expect(first.component.getFirstProperty("categories")?.getValues()).toEqual([clean]);
    expect(second.summary).toBe("Second");
    expect(second.description).toBe(`Topic: ${clean}`);
    for (const vevent of vevents) {
      expect(vevent.getAllSubcomponents()).toEqual([]);
      const names = vevent.getAllProperties().map((p) => p.name);
      expect(names.filter((n) => !EVENT_PROPERTIES.includes(n))).toEqual([]);
      expect(new Set(names).size).toBe(names.length);
    }
  });
});
