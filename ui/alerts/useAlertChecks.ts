// The background checks of the watched topics while a user is signed in: the schedule, what each
// check changes in the record, and the notifications of what the checks found. Checks wait while
// the service cannot be reached and go on by themselves when it answers again.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { ApiError } from "../api/apiRequest";
import { getTopic } from "../api/operations";
import { isTopic, type Topic } from "../api/records";
import { isServiceReachable, onServiceReach } from "../api/serviceReach";
import { composeNotifications, listenForActivations, showNotification, type TopicNews } from "./alertNotifications";
import { CheckSchedule, type Clock } from "./checkSchedule";
import { readMarks } from "./readStateStore";
import { writeTopic } from "../store/localStore";
import { applyCheck, withoutTopic, type AlertItem, type AlertsRecord } from "./watchedTopics";

export interface AlertChecksOptions {
  /** The signed-in account (null: none, no checks). */
  account: string | null;
  recordRef: RefObject<AlertsRecord>;
  change: (update: (previous: AlertsRecord) => AlertsRecord) => void;
  watchedIds: readonly string[];
  intervalMs: number;
  notificationsOn: boolean;
  openTopic: (id: string) => void;
  clock?: Clock;
}

export interface AlertChecks {
  /** The running schedule (null while signed out). */
  schedule: RefObject<CheckSchedule | null>;
  /** News found by checks and not yet notified, by topic; a topic the user opens is taken out. */
  pending: RefObject<Map<string, TopicNews>>;
  checking: boolean;
  lastChecked: number | null;
  checkNow: () => Promise<void>;
}

export function useAlertChecks({ account, recordRef, change, watchedIds, intervalMs, notificationsOn, openTopic, clock }: AlertChecksOptions): AlertChecks {
  const schedule = useRef<CheckSchedule | null>(null);
  const pending = useRef(new Map<string, TopicNews>());
  const accountRef = useRef(account);
  accountRef.current = account;
  const notifyRef = useRef(notificationsOn);
  notifyRef.current = notificationsOn;
  const openTopicRef = useRef(openTopic);
  openTopicRef.current = openTopic;
  const intervalRef = useRef(intervalMs);
  intervalRef.current = intervalMs;
  const [checking, setChecking] = useState(false);
  const [lastChecked, setLastChecked] = useState<number | null>(null);
  const checkingCount = useRef(0);

  useEffect(() => {
    if (account === null) return;
    pending.current.clear();
    const check = async (id: string) => {
      let topic: Topic;
      try {
        topic = await getTopic(id);
      } catch (error) {
        if (error instanceof ApiError && error.status === 404 && accountRef.current === account) {
          change((previous) => withoutTopic(previous, id));
          return;
        }
        console.error("Failed to check watched topic:", error);
        throw error;
      }
      if (accountRef.current !== account || !isTopic(topic)) return;
      // Kept like any answer: the read state counts its new items for Today and the tree.
      void writeTopic(id, topic);
      readMarks.meet(id, topic);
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
      if (accountRef.current === account) setLastChecked(Date.now());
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
      isOnline: () => navigator.onLine !== false && isServiceReachable(),
      clock,
      intervalMs: intervalRef.current,
    });
    schedule.current = current;
    setChecking(false);
    setLastChecked(null);
    current.setTopics(Object.keys(recordRef.current.topics));
    const online = () => current.pump();
    window.addEventListener("online", online);
    const stopWaiting = onServiceReach((reachable) => reachable && current.pump());
    const visibility = () => (document.visibilityState === "hidden" ? current.hidden() : current.shown());
    document.addEventListener("visibilitychange", visibility);
    const stopListening = listenForActivations((id) => openTopicRef.current(id));
    return () => {
      current.stop();
      if (schedule.current === current) schedule.current = null;
      window.removeEventListener("online", online);
      stopWaiting();
      document.removeEventListener("visibilitychange", visibility);
      stopListening();
    };
  }, [account, change, clock, recordRef]);

  useEffect(() => schedule.current?.setIntervalMs(intervalMs), [intervalMs]);

  // The schedule follows the list of watched topics.
  const watched = watchedIds.join(",");
  useEffect(() => {
    schedule.current?.setTopics(watched ? watched.split(",") : []);
  }, [watched, account]);

  const checkNow = useCallback(async () => {
    const current = schedule.current;
    if (current === null) return;
    checkingCount.current++;
    setChecking(true);
    try {
      await current.checkNow({ failing: true });
    } finally {
      if (--checkingCount.current === 0) setChecking(false);
      if (schedule.current === current) setLastChecked(Date.now());
    }
  }, []);

  return { schedule, pending, checking, lastChecked, checkNow };
}
