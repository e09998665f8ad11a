// Calendar events as an iCalendar file (RFC 5545), written by ical-generator: UID, DTSTAMP, text
// escaping and line folding are its work, except for the calendar's name, which it writes as
// given and is escaped here. Every text from the service is made one line without control
// characters first (RFC 5545 text holds none), so that no text can end its property. An event's `time` gives its date (an all-day event) or
// its date and time of day (an hour-long event at that wall-clock time, which stays as written
// wherever the file is opened, unless the text names its own zone).
import ical, { ICalCalendarMethod } from "ical-generator";
import type { CalendarEvent } from "../api/records";
import { savedFileName } from "../shell/savedFileName";
import { eventTime } from "./eventTime";

const PRODUCT = { company: "Kestrane", product: "Kestrane", language: "EN" };

/** A text from the service on one line: each run of control characters (line breaks among them) becomes one blank. */
function icsLine(value: unknown): string {
  return (value === undefined || value === null ? "" : String(value)).replace(/[\u0000-\u001f\u007f-\u009f]+/g, " ").trim();
}

/** Text escaped as a TEXT value (RFC 5545 3.3.11), for what the library writes as given. */
const escapedText = (text: string) => text.replace(/[\\;,]/g, (char) => `\\${char}`);
const UID_DOMAIN = "kestrane.app";

/** A stable identifier for an event's content (FNV-1a, 64 bits), so that a second import updates. */
function contentId(event: CalendarEvent): string {
  let hash = 0xcbf29ce484222325n;
  for (const char of `${event.time}\u0000${event.title}\u0000${event.topic_name}`) {
    hash ^= BigInt(char.codePointAt(0)!);
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return hash.toString(16).padStart(16, "0");
}

/** Whether an event is on `today` or later (by its date; events without a date are not). */
export function isUpcoming(event: CalendarEvent, today: Date): boolean {
  const when = eventTime(event.time);
  if (!when) return false;
  const day = new Date(when.start.getFullYear(), when.start.getMonth(), when.start.getDate());
  return day.getTime() >= new Date(today.getFullYear(), today.getMonth(), today.getDate()).getTime();
}

/** The events as one calendar file; events whose `time` holds no date are left out. */
export function calendarFile(events: readonly CalendarEvent[], name: string, stamp = new Date()): string {
  const calendar = ical({ name: escapedText(icsLine(name)), prodId: PRODUCT, method: ICalCalendarMethod.PUBLISH });
  const seen = new Map<string, number>();
  for (const event of events) {
    const when = eventTime(event.time);
    if (!when) continue;
    const id = contentId(event);
    const repeat = seen.get(id) ?? 0;
    seen.set(id, repeat + 1);
    const end = when.allDay
      ? new Date(when.start.getFullYear(), when.start.getMonth(), when.start.getDate() + 1)
      : new Date(when.start.getTime() + 60 * 60 * 1000);
    const tags = (Array.isArray(event.tags) ? event.tags : []).map((tag) => icsLine(tag?.label)).filter(Boolean);
    const topic = icsLine(event.topic_name);
    calendar.createEvent({
      id: `${id}${repeat > 0 ? `-${repeat}` : ""}@${UID_DOMAIN}`,
      stamp,
      start: when.start,
      end,
      allDay: when.allDay,
      floating: when.floating,
      summary: icsLine(event.title),
      description: topic ? `Topic: ${topic}` : undefined,
      categories: tags.map((label) => ({ name: label })),
    });
  }
  return calendar.toString();
}

/** A file name for one event: its title's letters, digits, blanks, "-" and "_", then ".ics". */
export function eventFileName(event: CalendarEvent): string {
  return savedFileName(event.title, "event", ".ics");
}
