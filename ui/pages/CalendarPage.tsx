import "./pages.css";
import { useEffect, useState } from "react";
import { getCalendarEvents } from "../api/operations";
import type { CalendarEvent } from "../api/records";
import { Icon } from "../base/Icon";
import { PageLayout } from "../base/PageLayout";
import {
  chipColor,
  eventsOnDay,
  isToday,
  monthGrid,
  monthTitle,
  shiftMonth,
  upcomingDate,
  upcomingEvents,
  WEEKDAY_LABELS,
} from "./calendarMonth";

/** One month of the events collected from the user's topics, and the first few of them as a list. */
export function CalendarPage() {
  const [viewed, setViewed] = useState(() => new Date());
  const [events, setEvents] = useState<CalendarEvent[]>([]);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let shown = true;
    setLoading(true);
    getCalendarEvents()
      .then((answer) => {
        if (shown) setEvents(Array.isArray(answer) ? answer : []);
      })
      .catch((error: unknown) => console.error("Failed to fetch calendar events:", error))
      .finally(() => {
        if (shown) setLoading(false);
      });
    return () => {
      shown = false;
    };
  }, []);

  const grid = monthGrid(viewed);
  const now = new Date();
  const upcoming = upcomingEvents(events);
  const days = Array.from({ length: grid.dayCount }, (_, index) => index + 1);

  return (
    <PageLayout
      maxWidth="100%"
      headerProps={{ breadcrumbs: ["Calendar"], showShare: false, className: "page-header--grey-rule" }}
    >
      <div className="calendar">
        <section className="calendar__card" aria-labelledby="calendar-month">
          <div className="calendar__toolbar">
            <h1 id="calendar-month" className="calendar__title" aria-live="polite">
              {monthTitle(viewed)}
            </h1>
            <button type="button" className="calendar__today" onClick={() => setViewed(new Date())}>
              Today
            </button>
            <div className="calendar__arrows">
              <button
                type="button"
                className="calendar__arrow"
                aria-label="Previous month"
                onClick={() => setViewed((date) => shiftMonth(date, -1))}
              >
                <Icon name="chevron_left" size={20} />
              </button>
              <button
                type="button"
                className="calendar__arrow"
                aria-label="Next month"
                onClick={() => setViewed((date) => shiftMonth(date, 1))}
              >
                <Icon name="chevron_right" size={20} />
              </button>
            </div>
          </div>
          <div className="calendar__weekdays" aria-hidden="true">
            {WEEKDAY_LABELS.map((label) => (
              <div key={label} className="calendar__weekday">
                {label}
              </div>
            ))}
          </div>
          {loading ? (
            <div className="calendar__loading" role="status">
              Loading events...
            </div>
          ) : (
            <ol className="calendar__grid" aria-label="Days">
              {Array.from({ length: grid.leadingBlanks }, (_, index) => (
                <li key={`blank-${index}`} className="calendar__cell calendar__cell--blank" aria-hidden="true" />
              ))}
              {days.map((day) => {
                const { shown, more } = eventsOnDay(events, grid.year, grid.month, day);
                const today = isToday(grid, day, now);
                return (
                  <li key={day} className="calendar__cell" data-day={day}>
                    <span
                      className={today ? "calendar__day calendar__day--today" : "calendar__day"}
                      aria-current={today ? "date" : undefined}
                    >
                      {day}
                    </span>
                    {shown.map((event, index) => (
                      <div key={index} className="calendar__event" title={`${event.topic_name}: ${event.title}`}>
                        <div className="calendar__event-title">{event.title}</div>
                        <div className="calendar__event-topic">{event.topic_name}</div>
                      </div>
                    ))}
                    {more > 0 && <div className="calendar__more">+{more} more</div>}
                  </li>
                );
              })}
            </ol>
          )}
        </section>
        {!loading && upcoming.length > 0 && (
          <section className="calendar__upcoming" aria-labelledby="calendar-upcoming">
            <h2 id="calendar-upcoming" className="calendar__caption">
              Upcoming Events from Your Topics
            </h2>
            <ul className="calendar__list">
              {upcoming.map((event, index) => (
                <li key={index} className="calendar__row">
                  <span className="calendar__row-date">{upcomingDate(event.time)}</span>
                  <div className="calendar__row-body">
                    <div className="calendar__row-title">{event.title}</div>
                    <div className="calendar__row-meta">
                      <span>{event.topic_name}</span>
                      {(event.tags ?? []).map((tag, tagIndex) => (
                        <span key={tagIndex} className={`tag-chip tag-chip--${chipColor(tag.color)}`}>
                          {tag.label}
                        </span>
                      ))}
                    </div>
                  </div>
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>
    </PageLayout>
  );
}
