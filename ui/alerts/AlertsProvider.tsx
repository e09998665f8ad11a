// The signed-in user's watched topics, their unread counts and the background checks, for the
// whole window: the record's storage (useAlertsRecord), the checks and their notifications
// (useAlertChecks) and the user's changes (here).
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { isTopic, type Topic } from "../api/records";
import { setTitleCount } from "../base/documentTitle";
import { FailureNotice } from "../base/FailureNotice";
import { accountOf } from "../base/pageStorage";
import { usePageRouter } from "../base/pageRouter";
import { useAuth } from "../session/AuthProvider";
import { askBrowserPermission, notificationsDefault } from "./alertNotifications";
import { type Clock } from "./checkSchedule";
import { useAlertChecks } from "./useAlertChecks";
import { useAlertsRecord } from "./useAlertsRecord";
import { readMarks, startReadState, useReadState } from "./readStateStore";
import {
  alertGroups,
  alertKey,
  applyFeed,
  followRead,
  capSeen,
  intervalOf,
  isIntervalChoice,
  LIMITS,
  markAllRead as allRead,
  markRead as oneRead,
  newWatch,
  totalUnread,
  withoutTopic,
  type AlertGroup,
} from "./watchedTopics";
import { topicHref } from "../base/routeTable";

export interface Alerts {
  isWatched: (id: string) => boolean;
  /** How many topics are watched. */
  watched: number;
  /** False when the cap of watched topics is reached. */
  canWatch: boolean;
  watch: (id: string, topic: Topic) => void;
  unwatch: (id: string) => void;
  /** The user has the topic open and its answer came: its new items are found (seen once shown, see the read state). */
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
  /** The user's stored record has been read: until then the counts are not yet known. */
  loaded: boolean;
}

const AlertsContext = createContext<Alerts | null>(null);

export interface AlertsProviderProps {
  children: ReactNode;
  /** Tests and benchmarks: a clock and an interval of their own. */
  clock?: Clock;
  intervalMs?: number;
}

export function AlertsProvider({ children, clock, intervalMs }: AlertsProviderProps) {
  const { user, isLoggedIn } = useAuth();
  const router = usePageRouter();
  const account = isLoggedIn ? accountOf(user) : null;
  const { record, recordRef, change, flush, storageProblem, dismissProblem, loaded } = useAlertsRecord(account);
  const [defaultOn, setDefaultOn] = useState(false);
  useEffect(() => setDefaultOn(notificationsDefault()), []);

  const notificationsOn = record.notifications ?? defaultOn;
  const openTopic = useCallback((id: string) => router.push(topicHref(id)), [router]);
  const interval = intervalOf(record);
  const watchedIds = useMemo(() => Object.keys(record.topics), [record.topics]);
  const { schedule, pending, checking, lastChecked, checkNow } = useAlertChecks({
    account,
    recordRef,
    change,
    watchedIds,
    intervalMs: intervalMs ?? interval * 60_000,
    notificationsOn,
    openTopic,
    clock,
  });
  // The topic whose page last loaded: another load of it in a row mostly comes from its update stream.
  const lastLoaded = useRef<string | null>(null);

  // The read state of the account: a watched topic it meets for the first time takes the Alerts
  // record's unread items as not yet seen.
  useEffect(
    () =>
      startReadState(account, (id, keys) => {
        const watched = recordRef.current.topics[id];
        if (!watched) return null;
        const unread = new Set(watched.unread.map(alertKey));
        return keys.filter((key) => !unread.has(key));
      }),
    [account, recordRef],
  );
  // The unread items follow the read state: seen on the topic page (or in another window) they go.
  const readSnapshot = useReadState();
  useEffect(() => {
    if (!loaded || !readSnapshot.loaded) return;
    change((previous) => followRead(previous, readSnapshot.seen, readSnapshot.unseen));
  }, [loaded, readSnapshot, change]);

  const total = totalUnread(record);
  useEffect(() => setTitleCount(total), [total]);

  const watch = useCallback(
    (id: string, topic: Topic) =>
      change((previous) => {
        if (previous.topics[id] || Object.keys(previous.topics).length >= LIMITS.watched) return previous;
        return capSeen({ ...previous, topics: { ...previous.topics, [id]: newWatch(topic) } });
      }, true),
    [change],
  );
  const unwatch = useCallback(
    (id: string) =>
      change((previous) => withoutTopic(previous, id), true),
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
        const result = applyFeed(watched, topic, now, false);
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
  // Reading in Alerts marks the items seen in the read state too (the topic's stored feed with them).
  const markRead = useCallback(
    (id: string) => {
      const topic = recordRef.current.topics[id];
      if (topic) readMarks.markSeen(id, topic.unread.map(alertKey), true);
      readMarks.markAllSeen(id);
      change((previous) => oneRead(previous, id), true);
    },
    [change, recordRef],
  );
  const setCheckInterval = useCallback(
    (minutes: number) => {
      if (!isIntervalChoice(minutes)) return;
      change((previous) => (intervalOf(previous) === minutes ? previous : { ...previous, interval: minutes }), true);
    },
    [change],
  );
  const markAllRead = useCallback(() => {
    for (const [id, topic] of Object.entries(recordRef.current.topics)) {
      if (topic.unread.length) readMarks.markSeen(id, topic.unread.map(alertKey), true);
      readMarks.markAllSeen(id);
    }
    change(allRead, true);
  }, [change, recordRef]);
  const setNotifications = useCallback(
    async (on: boolean) => {
      if (on && !(await askBrowserPermission())) return false;
      change((previous) => ({ ...previous, notifications: on }), true);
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
      loaded,
    };
  }, [loaded, record, total, watch, unwatch, topicLoaded, markRead, markAllRead, notificationsOn, interval, setCheckInterval, checkNow, checking, lastChecked, setNotifications]);

  return (
    <AlertsContext.Provider value={value}>
      {children}
      {storageProblem !== null && account !== null && (
        <div className="failure-banner">
          <FailureNotice
            title="Alerts not saved"
            reason={`${storageProblem} Watched topics and unread items last only until this window closes.`}
          >
            <button type="button" className="failure-notice__button" onClick={flush}>
              Try again
            </button>
            <button type="button" className="failure-notice__button" onClick={dismissProblem}>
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
