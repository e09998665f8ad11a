// The calendar's arithmetic: the month grid in local time, the events of a day matched by their
// date text, and the upcoming list. Plain functions, so the page only draws.
import type { CalendarEvent, Tag } from "../api/records";
import { groupStories } from "../stories/storyGroups";

export const WEEKDAY_LABELS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"] as const;

/** Boxes drawn in a day cell; the rest are counted in the "+N more" line. */
export const EVENTS_PER_DAY = 3;

/** Rows of the upcoming list. */
export const UPCOMING_COUNT = 5;

export interface MonthGrid {
  year: number;
  /** 1 to 12. */
  month: number;
  /** Empty cells before day 1: its weekday, Sunday 0 to Saturday 6. */
  leadingBlanks: number;
  dayCount: number;
}

/** The grid of the month that holds `date` (local time). */
export function monthGrid(date: Date): MonthGrid {
  const year = date.getFullYear();
  const monthIndex = date.getMonth();
  return {
    year,
    month: monthIndex + 1,
    leadingBlanks: new Date(year, monthIndex, 1).getDay(),
    dayCount: new Date(year, monthIndex + 1, 0).getDate(),
  };
}

/** The first day of the month `delta` months away from the one that holds `date`, across year ends. */
export function shiftMonth(date: Date, delta: number): Date {
  return new Date(date.getFullYear(), date.getMonth() + delta, 1);
}

/** The month's full name in the user's locale, a blank and the four-digit year. */
export function monthTitle(date: Date, locale?: string): string {
  return `${date.toLocaleString(locale, { month: "long" })} ${date.getFullYear()}`;
}

/** True for the cell of today's date: only in the current month of the current year. */
export function isToday(grid: MonthGrid, day: number, now: Date): boolean {
  return grid.year === now.getFullYear() && grid.month === now.getMonth() + 1 && day === now.getDate();
}

const twoDigits = (n: number) => String(n).padStart(2, "0");

/** The date text that a day's events begin with: "2026-03-07". */
export function dateText(year: number, month: number, day: number): string {
  return `${year}-${twoDigits(month)}-${twoDigits(day)}`;
}

export interface DayEvents<T extends CalendarEvent = CalendarEvent> {
  shown: T[];
  /** Events of the day beyond the boxes shown. */
  more: number;
}

/** The day's events, matched as text on the start of `time`, in the order of the list. */
export function eventsOnDay<T extends CalendarEvent>(events: readonly T[], year: number, month: number, day: number): DayEvents<T> {
  const all = allEventsOnDay(events, year, month, day);
  return { shown: all.slice(0, EVENTS_PER_DAY), more: Math.max(0, all.length - EVENTS_PER_DAY) };
}

/** Every event of the day, in the order of the list. */
export function allEventsOnDay<T extends CalendarEvent>(events: readonly T[], year: number, month: number, day: number): T[] {
  const prefix = dateText(year, month, day);
  return events.filter((event) => typeof event.time === "string" && event.time.startsWith(prefix));
}

/**
 * The day that a key moves the focus to from `date` in the month grid (the date-grid keys: arrows
 * by a day or a week, Home/End to the week's ends, PageUp/PageDown by a month, with Shift by a
 * year), or null for any other key. A month step keeps the day where the month has it.
 */
export function dayAfterKey(date: Date, key: string, shiftKey = false): Date | null {
  const y = date.getFullYear();
  const m = date.getMonth();
  const d = date.getDate();
  const clamped = (year: number, month: number) => new Date(year, month, Math.min(d, new Date(year, month + 1, 0).getDate()));
  switch (key) {
    case "ArrowLeft":
      return new Date(y, m, d - 1);
    case "ArrowRight":
      return new Date(y, m, d + 1);
    case "ArrowUp":
      return new Date(y, m, d - 7);
    case "ArrowDown":
      return new Date(y, m, d + 7);
    case "Home":
      return new Date(y, m, d - date.getDay());
    case "End":
      return new Date(y, m, d + 6 - date.getDay());
    case "PageUp":
      return shiftKey ? clamped(y - 1, m) : clamped(y, m - 1);
    case "PageDown":
      return shiftKey ? clamped(y + 1, m) : clamped(y, m + 1);
    default:
      return null;
  }
}

/** The first events of the list as received, whatever month is on view. */
export function upcomingEvents<T extends CalendarEvent>(events: readonly T[]): T[] {
  return events.slice(0, UPCOMING_COUNT);
}

/** The part of `time` before its first blank; the whole text when it has none. */
export function upcomingDate(time: string): string {
  const blank = time.indexOf(" ");
  return blank === -1 ? time : time.slice(0, blank);
}

/** An event as the calendar lists it, with every topic that it was collected from. */
export interface ListedEvent extends CalendarEvent {
  /** Topic names in the order of first sight, each once. */
  topics: string[];
}

const sameText = (text: unknown) => String(text ?? "").trim().replace(/\s+/g, " ").toLowerCase();

/**
 * The events listed once each: the same event (same `time` text and a title that tells the same
 * story, as the feed's story grouping finds it, or the same title blanks and case aside) collected
 * from several topics becomes one entry that names them all and carries their tags, at the place
 * of its first sight.
 */
export function listedEvents(events: readonly CalendarEvent[]): ListedEvent[] {
  const texts = events.map((event) => sameText(event.title));
  const unique = [...new Set(texts)];
  const stories = groupStories(unique);
  const storyOf = new Map(unique.map((text, index) => [text, stories[index]]));
  const byKey = new Map<string, ListedEvent>();
  const listed: ListedEvent[] = [];
  for (const [index, event] of events.entries()) {
    const key = `${String(event.time)}\u0000${storyOf.get(texts[index])}`;
    const topic = String(event.topic_name ?? "");
    const tags: Tag[] = Array.isArray(event.tags) ? event.tags : [];
    const seen = byKey.get(key);
    if (!seen) {
      const entry: ListedEvent = { ...event, tags: [...tags], topics: topic === "" ? [] : [topic] };
      byKey.set(key, entry);
      listed.push(entry);
      continue;
    }
    if (topic !== "" && !seen.topics.includes(topic)) seen.topics.push(topic);
    for (const tag of tags) {
      if (!seen.tags.some((t) => t?.label === tag?.label && t?.color === tag?.color)) seen.tags.push(tag);
    }
  }
  return listed;
}

/** Where a listed event comes from, in a few words: its topic, or how many topics. */
export function topicsShort(event: ListedEvent): string {
  return event.topics.length > 1 ? `${event.topics.length} topics` : (event.topics[0] ?? "");
}

/** Where a listed event comes from, in full. */
export function topicsLong(event: ListedEvent): string {
  return event.topics.length > 1 ? `From ${event.topics.length} topics: ${event.topics.join(", ")}` : (event.topics[0] ?? "");
}
