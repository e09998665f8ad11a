// Today, under the Overview's field: what is new in the topics since the user last saw them, and
// the coming week's events.
import { useEffect, useMemo, useRef, useState } from "react";
import { Link } from "react-router";
import { useAlerts } from "../alerts/AlertsProvider";
import { visitTime } from "../alerts/readState";
import { refreshStoredTopics, useReadState } from "../alerts/readStateStore";
import type { AlertItem } from "../alerts/watchedTopics";
import { failureText, isUnreachable } from "../api/failureText";
import { getCalendarEvents } from "../api/operations";
import { dataReloads } from "../base/dataReload";
import { afterNextFrame } from "../base/nextTask";
import { isServiceReachable, onServiceReach, probeNow } from "../api/serviceReach";
import type { CalendarEvent } from "../api/records";
import { useLatestRequest } from "../api/useLatestRequest";
import { Icon } from "../base/Icon";
import { useAuth } from "../session/AuthProvider";
import { readCalendar, writeCalendar } from "../store/localStore";
import { topicsShort } from "./calendarMonth";
import { COMING_UP_DAYS, comingUp, newSinceLastVisit, type ComingEvent } from "./todayView";
import { topicHref } from "../base/routeTable";

const clockTime = (at: number | Date) => new Date(at).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });

function Story({ item, topicId }: { item: AlertItem; topicId: string }) {
  return (
    <li className="today-story">
      {item.url ? (
        <a className="today-story__title" href={item.url} target="_blank" rel="noopener noreferrer">
          {item.title}
        </a>
      ) : (
        <Link className="today-story__title" to={topicHref(topicId)}>
          {item.title}
        </Link>
      )}
      <span className="today-story__meta">
        {item.site}
        {item.time && ` · ${item.time}`}
      </span>
    </li>
  );
}

/** Topics drawn at once; the rest follow in steps of as many after each frame. */
const TOPICS_PER_STEP = 25;

/** How many of `count` rows to draw now: a first screenful at once, then more after each frame. */
function useDrawnInSteps(count: number): number {
  const [drawn, setDrawn] = useState(TOPICS_PER_STEP);
  useEffect(() => {
    if (drawn >= count) return;
    return afterNextFrame(() => setDrawn((n) => n + TOPICS_PER_STEP));
  }, [drawn, count]);
  return Math.min(drawn, count);
}

function NewSinceLastVisit() {
  const alerts = useAlerts();
  const read = useReadState();
  // Counted when the topics were stored: drawing only orders and cuts the list.
  const { isWatched } = alerts;
  const news = useMemo(() => newSinceLastVisit(read.topics, isWatched), [read.topics, isWatched]);
  const drawn = useDrawnInSteps(news.length);
  // What is stored is drawn at once; the topics stored a while ago are asked for again meanwhile.
  const isWatchedRef = useRef(isWatched);
  isWatchedRef.current = isWatched;
  const [reloads, setReloads] = useState(0);
  useEffect(() => dataReloads.subscribe(() => setReloads((n) => n + 1)), []);
  // F5 / Ctrl+R asks for every stored topic again.
  useEffect(() => refreshStoredTopics((id) => isWatchedRef.current(id), reloads > 0 ? 0 : undefined), [reloads]);
  return (
    <section className="today__section" aria-labelledby="today-new" aria-busy={!read.loaded && news.length === 0}>
      <h2 id="today-new" className="today__caption">
        New since your last visit
      </h2>
      {news.length === 0 ? (
        read.loaded && (
          <>
            <p className="today__empty">
              {read.lastVisit === null ? "Nothing new since your last visit." : `Nothing new since ${visitTime(read.lastVisit)}.`}
            </p>
            {alerts.watched === 0 && (
              <p className="today__empty">
                Star a topic to follow it: open the topic and press the star <Icon name="star" size={16} /> in its header. Its new
                stories are listed first here and in Alerts.
              </p>
            )}
          </>
        )
      ) : (
        <ul className="today__topics">
          {news.slice(0, drawn).map((topic) => (
            <li key={topic.id} className="today-topic">
              <h3 className="today-topic__heading">
                <Link to={topicHref(topic.id)} className="today-topic__name">
                  {topic.name}
                </Link>
                <span className="today-topic__count">{topic.count} new</span>
              </h3>
              <ul className="today-topic__stories">
                {topic.stories.map((item, index) => (
                  <Story key={index} item={item} topicId={topic.id} />
                ))}
              </ul>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function eventWhen(event: ComingEvent): string {
  const day = event.start.toLocaleDateString([], { weekday: "short", day: "numeric", month: "short" });
  return event.allDay ? day : `${day}, ${clockTime(event.start)}`;
}

function ComingUp() {
  const { sessionEpoch } = useAuth();
  const latest = useLatestRequest();
  const [events, setEvents] = useState<CalendarEvent[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  // The service's returns after it could not be reached: each asks for the events again.
  const [returns, setReturns] = useState(0);
  useEffect(() => onServiceReach((reachable) => reachable && setReturns((n) => n + 1)), []);
  useEffect(() => dataReloads.subscribe(() => setReturns((n) => n + 1)), []);
  useEffect(() => {
    let active = true;
    setFailure(null);
    latest
      .run(getCalendarEvents())
      .then((answer) => {
        const list = Array.isArray(answer) ? answer : [];
        void writeCalendar(list);
        setEvents(list);
      })
      .catch(async (error: unknown) => {
        console.error("Failed to fetch calendar events:", error);
        // While the service cannot be reached (as the probe started by the failure finds), the stored events are shown.
        const stored = isUnreachable(error) ? await probeNow().then(readCalendar) : null;
        if (!active) return;
        if (stored !== null && Array.isArray(stored.value) && !isServiceReachable()) setEvents(stored.value);
        else setFailure(failureText(error));
      });
    return () => {
      active = false;
    };
  }, [latest, attempt, sessionEpoch, returns]);
  // Another user's events go at once; a retry or the service's return keeps those shown until the answer.
  useEffect(() => setEvents(null), [sessionEpoch]);
  const coming = events === null ? [] : comingUp(events, new Date());

  return (
    <section className="today__section" aria-labelledby="today-coming">
      <h2 id="today-coming" className="today__caption">
        Coming up
      </h2>
      {failure !== null ? (
        <p className="today__empty">
          The events could not be loaded: {failure}{" "}
          <button type="button" className="today__retry" onClick={() => setAttempt((n) => n + 1)}>
            Try again
          </button>
        </p>
      ) : events === null ? (
        <p className="today__empty" aria-busy="true">
          Loading events…
        </p>
      ) : coming.length === 0 ? (
        <p className="today__empty">
          No events in the next {COMING_UP_DAYS} days. Events your topics find are listed here and in the <Link to="/calendar">Calendar</Link>.
        </p>
      ) : (
        <ul className="today__events">
          {coming.map((event, index) => (
            <li key={index} className="today-event">
              <span className="today-event__when">{eventWhen(event)}</span>
              <span className="today-event__title">{event.title}</span>
              {event.topics.length > 0 && (
                <span className="today-event__from">{event.topics.length > 1 ? `from ${topicsShort(event)}` : topicsShort(event)}</span>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

/** The signed-in Overview's lists. */
export function TodaySections() {
  return (
    <div className="today">
      <NewSinceLastVisit />
      <ComingUp />
    </div>
  );
}
