// The signed-in user's watched topics, their unread counts and the background checks, for the
// whole window. The record is kept per user in local storage, beside the sign-in.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ApiError } from "../api/apiRequest";
import { getTopic } from "../api/operations";
import type { Topic } from "../api/records";
import { setTitleCount } from "../base/documentTitle";
import { FailureNotice } from "../base/FailureNotice";
import { accountOf, StorageFullError, writeStored } from "../base/pageStorage";
import { usePageRouter } from "../base/pageRouter";
import { useAuth } from "../session/AuthProvider";
import {
  askBrowserPermission,
  composeNotifications,
  listenForActivations,
  notificationsDefault,
  showNotification,
  type TopicNews,
} from "./alertNotifications";
import { CheckSchedule, type Clock } from "./checkSchedule";
import {
  alertGroups,
  applyCheck,
  applyFeed,
  capSeen,
  EMPTY_RECORD,
  intervalOf,
  isIntervalChoice,
  LIMITS,
  markAllRead as allRead,
  markRead as oneRead,
  newWatch,
  parseRecord,
  serializeRecord,
  storageKey,
  totalUnread,
  type AlertGroup,
  type AlertItem,
  type AlertsRecord,
} from "./watchedTopics";

export interface Alerts {
  isWatched: (id: string) => boolean;
  /** How many topics are watched. */
  watched: number;
  /** False when the cap of watched topics is reached. */
  canWatch: boolean;
  watch: (id: string, topic: Topic) => void;
  unwatch: (id: string) => void;
  /** The user has the topic open and its answer came: its items are seen and read. */
  topicLoaded: (id: string, topic: Topic) => void;
  unread: ReadonlyMap<string, number>;
  total: number;
  groups: AlertGroup[];
  markRead: (id: string) => void;
  markAllRead: () => void;
  notificationsOn: boolean;
  /** Minutes between background checks, kept per user. */
  interval: number;
  setCheckInterval: (minutes: number) => void;
  /** Checks every watched topic now; resolves when done. */
  checkNow: () => Promise<void>;
  /** A check of everything asked for by the user is under way. */
  checking: boolean;
  /** When the last checks of the watched topics ended (ms since the epoch), in this window. */
  lastChecked: number | null;
  /** Turns notifications on or off; in a browser, turning on asks for permission first. False when refused. */
  setNotifications: (on: boolean) => Promise<boolean>;
}

const AlertsContext = createContext<Alerts | null>(null);

/** Writes are gathered for this long: a burst of checks writes the record once. */
const WRITE_DELAY_MS = 400;

const isTopic = (value: unknown): value is Topic =>
  value !== null && typeof value === "object" && !Array.isArray(value) && Object.keys(value).length > 0;

export interface AlertsProviderProps {
  children: ReactNode;
  /** Tests and benchmarks: a clock and an interval of their own. */
  clock?: Clock;
  intervalMs?: number;
}

export function AlertsProvider({ children, clock, intervalMs }: AlertsProviderProps) {
  const { user, isLoggedIn } = useAuth();
  const router = usePageRouter();
  const key = isLoggedIn ? storageKey(user) : null;
  const [record, setRecordState] = useState<AlertsRecord>(EMPTY_RECORD);
  const recordRef = useRef<AlertsRecord>(EMPTY_RECORD);
  const keyRef = useRef<string | null>(null);
  const writeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const schedule = useRef<CheckSchedule | null>(null);
  const pending = useRef(new Map<string, TopicNews>());
  const [defaultOn, setDefaultOn] = useState(false);
  useEffect(() => setDefaultOn(notificationsDefault()), []);
  // Why the record could not be stored; shown until a write succeeds or the user dismisses it.
  const [storageProblem, setStorageProblem] = useState<string | null>(null);
  const account = isLoggedIn ? accountOf(user) : null;
  const accountRef = useRef<string | null>(null);

  const flush = useCallback(() => {
    if (writeTimer.current !== null) clearTimeout(writeTimer.current);
    writeTimer.current = null;
    const target = keyRef.current;
    if (target === null) return;
    try {
      // Other accounts' records make room first; the sign-in's keys are never touched.
      writeStored(target, serializeRecord(recordRef.current), accountRef.current, "the alerts");
      setStorageProblem(null);
    } catch (error) {
      console.error("Failed to store alerts:", error);
      setStorageProblem(error instanceof StorageFullError ? error.message : "This window's storage refused the alerts.");
    }
  }, []);

  const change = useCallback(
    (update: (previous: AlertsRecord) => AlertsRecord) => {
      const next = update(recordRef.current);
      if (next === recordRef.current) return;
      recordRef.current = next;
      setRecordState(next);
      if (writeTimer.current === null) writeTimer.current = setTimeout(flush, WRITE_DELAY_MS);
    },
    [flush],
  );

  // The record of the signed-in user; another window's changes to it are taken over.
  useEffect(() => {
    keyRef.current = key;
    accountRef.current = account;
    setStorageProblem(null);
    const loaded = key === null ? EMPTY_RECORD : parseRecord(localStorage.getItem(key));
    recordRef.current = loaded;
    setRecordState(loaded);
    if (key === null) return;
    const onStorage = (event: StorageEvent) => {
      if (event.key !== key || event.storageArea !== localStorage) return;
      recordRef.current = parseRecord(event.newValue);
      setRecordState(recordRef.current);
    };
    window.addEventListener("storage", onStorage);
    window.addEventListener("pagehide", flush);
    return () => {
      flush();
      keyRef.current = null;
      accountRef.current = null;
      window.removeEventListener("storage", onStorage);
      window.removeEventListener("pagehide", flush);
    };
  }, [key, account, flush]);

  const notificationsOn = record.notifications ?? defaultOn;
  const notifyRef = useRef(notificationsOn);
  notifyRef.current = notificationsOn;
  const openTopic = useCallback((id: string) => router.push(`/topic/${id}`), [router]);
  const interval = intervalOf(record);
  const intervalMsRef = useRef(intervalMs ?? interval * 60_000);
  intervalMsRef.current = intervalMs ?? interval * 60_000;
  const [checking, setChecking] = useState(false);
  const [lastChecked, setLastChecked] = useState<number | null>(null);
  const checkingRef = useRef(0);
  // The topic whose page last loaded: another load of it in a row mostly comes from its update stream.
  const lastLoaded = useRef<string | null>(null);
  const openTopicRef = useRef(openTopic);
  openTopicRef.current = openTopic;

  // The background checks, while a user is signed in.
  useEffect(() => {
    if (key === null) return;
    pending.current.clear();
    const check = async (id: string) => {
      let topic: Topic;
      try {
        topic = await getTopic(id);
      } catch (error) {
        if (error instanceof ApiError && error.status === 404 && keyRef.current === key) {
          change((previous) => {
            if (!previous.topics[id]) return previous;
            const topics = { ...previous.topics };
            delete topics[id];
            return { ...previous, topics };
          });
          return;
        }
        console.error("Failed to check watched topic:", error);
        throw error;
      }
      if (keyRef.current !== key || !isTopic(topic)) return;
      const now = Date.now();
      let found: AlertItem[] | null = null;
      change((previous) => {
        const result = applyCheck(previous, id, topic, now);
        found = result.fresh;
        return result.record;
      });
      const fresh = found as AlertItem[] | null;
      if (fresh !== null) {
        const news: TopicNews = { id, name: recordRef.current.topics[id]?.name ?? "", fresh };
        const earlier = pending.current.get(id);
        pending.current.set(id, earlier ? { ...news, fresh: news.fresh.concat(earlier.fresh) } : news);
      }
    };
    const onIdle = () => {
      if (keyRef.current === key) setLastChecked(Date.now());
      const news = [...pending.current.values()];
      pending.current.clear();
      if (!notifyRef.current || news.length === 0) return;
      for (const note of composeNotifications(news))
        showNotification(note, (id) => openTopicRef.current(id)).catch((error: unknown) =>
          console.error("Failed to show a notification:", error),
        );
    };
    const current = new CheckSchedule({
      check,
      onIdle,
      isOnline: () => navigator.onLine !== false,
      clock,
      intervalMs: intervalMsRef.current,
    });
    schedule.current = current;
    setChecking(false);
    setLastChecked(null);
    current.setTopics(Object.keys(recordRef.current.topics));
    const online = () => current.pump();
    window.addEventListener("online", online);
    const visibility = () => (document.visibilityState === "hidden" ? current.hidden() : current.shown());
    document.addEventListener("visibilitychange", visibility);
    const stopListening = listenForActivations((id) => openTopicRef.current(id));
    return () => {
      current.stop();
      if (schedule.current === current) schedule.current = null;
      window.removeEventListener("online", online);
      document.removeEventListener("visibilitychange", visibility);
      stopListening();
    };
  }, [key, change, clock]);

  const scheduleInterval = intervalMs ?? interval * 60_000;
  useEffect(() => schedule.current?.setIntervalMs(scheduleInterval), [scheduleInterval]);

  // The schedule follows the list of watched topics.
  const watchedIds = Object.keys(record.topics).join(",");
  useEffect(() => {
    schedule.current?.setTopics(watchedIds ? watchedIds.split(",") : []);
  }, [watchedIds]);

  const total = totalUnread(record);
  useEffect(() => setTitleCount(total), [total]);

  const watch = useCallback(
    (id: string, topic: Topic) =>
      change((previous) => {
        if (previous.topics[id] || Object.keys(previous.topics).length >= LIMITS.watched) return previous;
        return capSeen({ ...previous, topics: { ...previous.topics, [id]: newWatch(topic) } });
      }),
    [change],
  );
  const unwatch = useCallback(
    (id: string) =>
      change((previous) => {
        if (!previous.topics[id]) return previous;
        const topics = { ...previous.topics };
        delete topics[id];
        return { ...previous, topics };
      }),
    [change],
  );
  const topicLoaded = useCallback(
    (id: string, topic: Topic) => {
      const reload = lastLoaded.current === id;
      lastLoaded.current = id;
      if (!recordRef.current.topics[id] || !isTopic(topic)) return;
      const now = Date.now();
      let fresh = 0;
      change((previous) => {
        const watched = previous.topics[id];
        if (!watched) return previous;
        const result = applyFeed(watched, topic, now, true);
        fresh = result.fresh.length;
        return capSeen({ ...previous, topics: { ...previous.topics, [id]: result.watched } });
      });
      pending.current.delete(id);
      schedule.current?.checked(id);
      // The open topic's stream brought new items: the service has rescanned, so the other
      // watched topics are checked now rather than at their next turn.
      if (reload && fresh > 0) void schedule.current?.checkNow({ failing: false, except: id });
    },
    [change],
  );
  const markRead = useCallback((id: string) => change((previous) => oneRead(previous, id)), [change]);
  const setCheckInterval = useCallback(
    (minutes: number) => {
      if (!isIntervalChoice(minutes)) return;
      change((previous) => (intervalOf(previous) === minutes ? previous : { ...previous, interval: minutes }));
    },
    [change],
  );
  const checkNow = useCallback(async () => {
    const current = schedule.current;
    if (current === null) return;
    checkingRef.current++;
    setChecking(true);
    try {
      await current.checkNow({ failing: true });
    } finally {
      if (--checkingRef.current === 0) setChecking(false);
      if (schedule.current === current) setLastChecked(Date.now());
    }
  }, []);
  const markAllRead = useCallback(() => change(allRead), [change]);
  const setNotifications = useCallback(
    async (on: boolean) => {
      if (on && !(await askBrowserPermission())) return false;
      change((previous) => ({ ...previous, notifications: on }));
      return true;
    },
    [change],
  );

  const value = useMemo<Alerts>(() => {
    const unread = new Map<string, number>();
    for (const [id, topic] of Object.entries(record.topics)) if (topic.unread.length) unread.set(id, topic.unread.length);
    return {
      isWatched: (id) => record.topics[id] !== undefined,
      watched: Object.keys(record.topics).length,
      canWatch: Object.keys(record.topics).length < LIMITS.watched,
      watch,
      unwatch,
      topicLoaded,
      unread,
      total,
      groups: alertGroups(record),
      markRead,
      markAllRead,
      notificationsOn,
      interval,
      setCheckInterval,
      checkNow,
      checking,
      lastChecked,
      setNotifications,
    };
  }, [record, total, watch, unwatch, topicLoaded, markRead, markAllRead, notificationsOn, interval, setCheckInterval, checkNow, checking, lastChecked, setNotifications]);

  return (
    <AlertsContext.Provider value={value}>
      {children}
      {storageProblem !== null && key !== null && (
        <div className="failure-banner">
          <FailureNotice
            title="Alerts not saved"
            reason={`${storageProblem} Watched topics and unread items last only until this window closes.`}
          >
            <button type="button" className="failure-notice__button" onClick={flush}>
              Try again
            </button>
            <button type="button" className="failure-notice__button" onClick={() => setStorageProblem(null)}>
              Dismiss
            </button>
          </FailureNotice>
        </div>
      )}
    </AlertsContext.Provider>
  );
}

export function useAlerts(): Alerts {
  const value = useContext(AlertsContext);
  if (!value) throw new Error("useAlerts must be used within an AlertsProvider");
  return value;
}
