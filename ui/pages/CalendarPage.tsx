import "./pages.css";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { failureText, isUnreachable } from "../api/failureText";
import { getCalendarEvents } from "../api/operations";
import { dataReloads } from "../base/dataReload";
import { useLatestRequest } from "../api/useLatestRequest";
import type { CalendarEvent } from "../api/records";
import { FailureNotice } from "../base/FailureNotice";
import { Icon } from "../base/Icon";
import { PageLayout } from "../base/PageLayout";
import { TagChip } from "../base/TagChip";
import { useModal } from "../base/useModal";
import { isServiceReachable, onServiceReach, probeNow } from "../api/serviceReach";
import { useAuth } from "../session/AuthProvider";
import { readCalendar, writeCalendar } from "../store/localStore";
import { useShownAnswer } from "../store/shownAnswers";
import { saveTextFile } from "../shell/desktopShell";
import { calendarFile, eventFileName, isUpcoming } from "./calendarIcs";
import {
  allEventsOnDay,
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
  WEEKDAY_LABELS,
  type ListedEvent,
} from "./calendarMonth";

/** One month of the events collected from the user's topics, and the first few of them as a list. */
export function CalendarPage() {
  const [viewed, setViewed] = useState(() => new Date());
  const [events, setEvents] = useState<CalendarEvent[]>([]);
  const [loading, setLoading] = useState(true);
  // The day that takes the Tab stop in the grid, and the day whose list is open.
  const [focusDay, setFocusDay] = useState(() => new Date());
  const [openDay, setOpenDay] = useState<Date | null>(null);
  const moveFocus = useRef(false);
  const gridRef = useRef<HTMLOListElement>(null);

  // Why the events could not be loaded: the month is not shown as empty then.
  const [loadFailure, setLoadFailure] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const { sessionEpoch } = useAuth();
  const latest = useLatestRequest();
  // When the events shown were loaded (stored or answered); null while none are shown.
  const [loadedAt, setLoadedAt] = useState<number | null>(null);
  useShownAnswer("page", loadedAt);
  // Counts the service's returns after it could not be reached: each asks for the events again.
  const [returns, setReturns] = useState(0);
  useEffect(() => onServiceReach((reachable) => reachable && setReturns((n) => n + 1)), []);
  useEffect(() => dataReloads.subscribe(() => setReturns((n) => n + 1)), []);
  const epochShown = useRef(sessionEpoch);
  useEffect(() => {
    // Another user's events go at once; this user's (or a retry's) come with the answer. The
    // stored events are shown until it comes, and kept while the service cannot be reached.
    let answered = false;
    let stored = false;
    // Back from offline, the events shown stay until the answer replaces them.
    const sameUser = epochShown.current === sessionEpoch && returns > 0;
    epochShown.current = sessionEpoch;
    if (!sameUser) {
      setLoading(true);
      setEvents([]);
      setLoadedAt(null);
    }
    setLoadFailure(null);
    const isNewest = latest.begin();
    void readCalendar().then((record) => {
      if (!isNewest() || answered || record === null || !Array.isArray(record.value)) return;
      stored = true;
      setEvents(record.value);
      setLoadedAt(record.storedAt);
      setLoading(false);
    });
    getCalendarEvents()
      .then((answer) => {
        if (!isNewest()) return;
        answered = true;
        const list = Array.isArray(answer) ? answer : [];
        void writeCalendar(list);
        setEvents(list);
        setLoadedAt(Date.now());
      })
      .catch((error: unknown) => {
        if (!isNewest()) return;
        console.error("Failed to fetch calendar events:", error);
        // The stored events stay shown while the service cannot be reached (as the probe that
        // such a failure starts finds); any other failure is said instead of them.
        void (isUnreachable(error) ? probeNow() : Promise.resolve()).then(() => {
          if (isNewest() && !(stored && !isServiceReachable())) setLoadFailure(failureText(error));
        });
      })
      .finally(() => {
        if (isNewest()) setLoading(false);
      });
  }, [latest, attempt, sessionEpoch, returns]);

  const grid = monthGrid(viewed);
  const now = new Date();
  // The Tab stop stays in the month on view.
  const focusInView = focusDay.getFullYear() === grid.year && focusDay.getMonth() + 1 === grid.month;
  const tabStopDay = focusInView ? focusDay.getDate() : isToday(grid, now.getDate(), now) ? now.getDate() : 1;

  useEffect(() => {
    if (!moveFocus.current) return;
    moveFocus.current = false;
    gridRef.current?.querySelector<HTMLButtonElement>(`[data-day="${focusDay.getDate()}"] .calendar__day`)?.focus();
  }, [focusDay, viewed]);

  const onGridKeyDown = (event: KeyboardEvent<HTMLOListElement>) => {
    const from = new Date(grid.year, grid.month - 1, tabStopDay);
    const next = dayAfterKey(from, event.key, event.shiftKey);
    if (!next) return;
    event.preventDefault();
    if (next.getFullYear() !== grid.year || next.getMonth() + 1 !== grid.month) setViewed(new Date(next.getFullYear(), next.getMonth(), 1));
    moveFocus.current = true;
    setFocusDay(next);
  };
  // The same event from several topics is listed once.
  const listed = useMemo(() => listedEvents(events), [events]);
  const upcoming = upcomingEvents(listed);
  const [saveNote, setSaveNote] = useState("");
  const saveCalendar = (fileName: string, list: readonly CalendarEvent[], name: string) => {
    setSaveNote("");
    saveTextFile(fileName, calendarFile(list, name), "text/calendar")
      .then((path) => {
        if (path && path !== "download") setSaveNote(`Saved to ${path}`);
      })
      .catch((error: unknown) => {
        console.error("Failed to save the calendar file:", error);
        setSaveNote("Could not save the calendar file");
      });
  };
  const exportable = events.filter((event) => isUpcoming(event, now));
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
          ) : loadFailure !== null ? (
            <div className="calendar__failed">
              <FailureNotice title="The events could not be loaded" reason={loadFailure}>
                <button type="button" className="failure-notice__button" onClick={() => setAttempt((n) => n + 1)}>
                  Try again
                </button>
              </FailureNotice>
            </div>
          ) : (
            <ol
              ref={gridRef}
              className="calendar__grid"
              aria-label="Days"
              aria-describedby="calendar-keys"
              onKeyDown={onGridKeyDown}
            >
              {Array.from({ length: grid.leadingBlanks }, (_, index) => (
                <li key={`blank-${index}`} className="calendar__cell calendar__cell--blank" aria-hidden="true" />
              ))}
              {days.map((day) => {
                const { shown, more } = eventsOnDay(listed, grid.year, grid.month, day);
                const today = isToday(grid, day, now);
                const date = new Date(grid.year, grid.month - 1, day);
                const count = shown.length + more;
                const open = () => {
                  setFocusDay(date);
                  setOpenDay(date);
                };
                return (
                  <li key={day} className="calendar__cell" data-day={day} onClick={open}>
                    <button
                      type="button"
                      className={today ? "calendar__day calendar__day--today" : "calendar__day"}
                      aria-current={today ? "date" : undefined}
                      aria-label={`${dayName(date)}, ${count === 1 ? "1 event" : `${count} events`}`}
                      tabIndex={day === tabStopDay ? 0 : -1}
                      onFocus={() => setFocusDay(date)}
                      onClick={(event) => {
                        event.stopPropagation();
                        open();
                      }}
                    >
                      {day}
                    </button>
                    {shown.map((event, index) => (
                      <div key={index} className="calendar__event" title={`${event.topics.join(", ")}: ${event.title}`}>
                        <div className="calendar__event-title">
                          <WholeWords text={event.title} />
                        </div>
                        <div className="calendar__event-topic">{topicsShort(event)}</div>
                      </div>
                    ))}
                    {more > 0 && (
                      <button
                        type="button"
                        className="calendar__more"
                        tabIndex={-1}
                        onClick={(event) => {
                          event.stopPropagation();
                          open();
                        }}
                      >
                        +{more} more
                      </button>
                    )}
                  </li>
                );
              })}
            </ol>
          )}
          <p id="calendar-keys" className="visually-hidden">
            Arrow keys move between days, Page Up and Page Down between months; Enter lists the day's events.
          </p>
        </section>
        {openDay && (
          <DayList
            date={openDay}
            events={allEventsOnDay(listed, openDay.getFullYear(), openDay.getMonth() + 1, openDay.getDate())}
            onClose={() => setOpenDay(null)}
            onAdd={(event) => saveCalendar(eventFileName(event), [event], event.title)}
          />
        )}
        {!loading && upcoming.length > 0 && (
          <section className="calendar__upcoming" aria-labelledby="calendar-upcoming">
            <div className="calendar__upcoming-head">
              <h2 id="calendar-upcoming" className="calendar__caption">
                Upcoming Events from Your Topics
              </h2>
              <button
                type="button"
                className="calendar__export"
                disabled={exportable.length === 0}
                title={`${exportable.length === 1 ? "1 event" : `${exportable.length} events`} from today on`}
                onClick={() => saveCalendar("kestrane-events.ics", exportable, "Kestrane events")}
              >
                <Icon name="download" size={16} />
                <div>Export (.ics)</div>
              </button>
            </div>
            <div className="calendar__save-note" role="status">
              {saveNote}
            </div>
            <ul className="calendar__list">
              {upcoming.map((event, index) => (
                <li key={index} className="calendar__row">
                  <span className="calendar__row-date">{upcomingDate(event.time)}</span>
                  <div className="calendar__row-body">
                    <div className="calendar__row-title">{event.title}</div>
                    <EventMeta event={event} />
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

/**
 * A title whose words never break inside: a word wider than the day's box ends in an ellipsis
 * (the box's tooltip and the day's list show it whole).
 */
function WholeWords({ text }: { text: string }) {
  return String(text ?? "")
    .split(/(\s+)/)
    .map((part, index) =>
      index % 2 === 1 ? (
        part
      ) : part === "" ? null : (
        <span key={index} className="calendar__word">
          {part}
        </span>
      ),
    );
}

/** An event's topics and tag chips, as the upcoming list and the day list show them. */
function EventMeta({ event }: { event: ListedEvent }) {
  return (
    <div className="calendar__row-meta">
      <span>{topicsLong(event)}</span>
      {(event.tags ?? []).map((tag, tagIndex) => (
        <TagChip key={tagIndex} color={tag.color} unknown="gray" compact>
          {tag.label}
        </TagChip>
      ))}
    </div>
  );
}

/** "Wednesday, December 16, 2026" in the user's locale. */
function dayName(date: Date): string {
  return date.toLocaleDateString(undefined, { weekday: "long", year: "numeric", month: "long", day: "numeric" });
}

/** The time of day of an event's `time` ("2026-12-16 14:00" gives "14:00"), or "All day". */
function timeOfDay(time: string): string {
  const blank = time.indexOf(" ");
  return blank === -1 ? "All day" : time.slice(blank + 1);
}

/** A day's events in full, as a modal dialog; Escape or "Close" returns to the day. */
interface DayListProps {
  date: Date;
  events: ListedEvent[];
  onClose: () => void;
  /** Saves one event as a calendar file. */
  onAdd: (event: CalendarEvent) => void;
}

function DayList({ date, events, onClose, onAdd }: DayListProps) {
  const dialog = useRef<HTMLDivElement>(null);
  useModal(dialog, true, onClose);
  return createPortal(
    <div
      className="modal-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={dialog} className="day-list" role="dialog" aria-modal="true" aria-labelledby="day-list-title" tabIndex={-1}>
        <div className="day-list__head">
          <h2 id="day-list-title" className="day-list__title">
            {dayName(date)}
          </h2>
          <button type="button" className="icon-button" aria-label="Close" onClick={onClose}>
            <Icon name="close" size={20} />
          </button>
        </div>
        {events.length === 0 ? (
          <p className="day-list__empty">No events on this day.</p>
        ) : (
          <ul className="day-list__events">
            {events.map((event, index) => (
              <li key={index} className="day-list__event">
                <span className="day-list__time">{timeOfDay(event.time)}</span>
                <div className="day-list__body">
                  <div className="day-list__event-title">{event.title}</div>
                  <EventMeta event={event} />
                </div>
                <button type="button" className="day-list__add" aria-label={`Add to calendar: ${event.title}`} onClick={() => onAdd(event)}>
                  <Icon name="event" size={16} />
                  <div>Add to calendar</div>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>,
    document.body,
  );
}
