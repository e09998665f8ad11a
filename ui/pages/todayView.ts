// What the Today page lists: the topics with unseen items, and the week's events, each once.
import type { TopicUnseen } from "../alerts/readStateStore";
import type { AlertItem } from "../alerts/watchedTopics";
import type { CalendarEvent } from "../api/records";
import { eventTime } from "./eventTime";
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

/**
 * The topics with unseen items (as the read state counts them, newest change first): the watched
 * ones first, then the rest, each with its newest few stories.
 */
export function newSinceLastVisit(topics: readonly TopicUnseen[], isWatched: (id: string) => boolean): TopicNews[] {
  const news = (topic: TopicUnseen): TopicNews => ({ id: topic.id, name: topic.name, count: topic.count, stories: topic.stories.slice(0, STORIES_PER_TOPIC) });
  const watched: TopicNews[] = [];
  const others: TopicNews[] = [];
  for (const topic of topics) if (topic.count > 0) (isWatched(topic.id) ? watched : others).push(news(topic));
  return watched.concat(others);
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
