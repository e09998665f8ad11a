// What the Today page lists: the watched topics with new items, and the week's events, each once.
import type { AlertGroup, AlertItem } from "../alerts/watchedTopics";
import type { CalendarEvent } from "../api/records";
import { eventTime } from "./calendarIcs";
import { listedEvents, type ListedEvent } from "./calendarMonth";

/** Stories shown per topic. */
export const STORIES_PER_TOPIC = 3;
/** Days of events in "Coming up", today included. */
export const COMING_UP_DAYS = 7;

export interface TopicNews {
  id: string;
  name: string;
  /** How many items are new. */
  count: number;
  /** The newest few, newest first. */
  stories: AlertItem[];
}

/** The topics with new items (the Alerts groups: newest find first), each with its newest few stories. */
export function newSinceLastVisit(groups: readonly AlertGroup[]): TopicNews[] {
  return groups
    .filter((group) => group.items.length > 0)
    .map((group) => ({ id: group.id, name: group.name, count: group.items.length, stories: group.items.slice(0, STORIES_PER_TOPIC) }));
}

export interface ComingEvent extends ListedEvent {
  start: Date;
  allDay: boolean;
}

/** The events from today's start to the end of the seventh day, each once, in time order. */
export function comingUp(events: readonly CalendarEvent[], now: Date): ComingEvent[] {
  const from = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const until = new Date(now.getFullYear(), now.getMonth(), now.getDate() + COMING_UP_DAYS);
  const coming: ComingEvent[] = [];
  for (const event of listedEvents(events)) {
    const when = eventTime(event.time);
    if (!when || when.start < from || when.start >= until) continue;
    coming.push({ ...event, start: when.start, allDay: when.allDay });
  }
  return coming.sort((a, b) => a.start.getTime() - b.start.getTime());
}
