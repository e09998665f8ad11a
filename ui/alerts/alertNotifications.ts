// Notifications after a check: one per topic with new items, at most three per check, shown by
// the desktop window's notification command or the browser's Notification API.
import { invoke, isDesktopShell, listen, type Unlisten } from "../shell/desktopShell";
import type { AlertItem } from "./watchedTopics";

export interface TopicNews {
  id: string;
  name: string;
  /** New items in feed order (newest first). */
  fresh: AlertItem[];
}

export interface AlertNotification {
  topicId: string;
  title: string;
  body: string;
}

export const MAX_NOTIFICATIONS = 3;

export function composeNotifications(news: TopicNews[]): AlertNotification[] {
  return news
    .filter((topic) => topic.fresh.length > 0)
    .slice(0, MAX_NOTIFICATIONS)
    .map((topic) => {
      const more = topic.fresh.length - 1;
      const newest = topic.fresh[0].title || "A new item";
      return { topicId: topic.id, title: `New in ${topic.name}`, body: more > 0 ? `${newest} and ${more} more` : newest };
    });
}

/** Whether this window can show notifications at all, and what the switch starts as. */
export function notificationsDefault(): boolean {
  return isDesktopShell();
}

export function browserPermission(): NotificationPermission | "unsupported" {
  return typeof Notification === "function" ? Notification.permission : "unsupported";
}

/** Asks the browser for permission (only from the switch); true when granted. */
export async function askBrowserPermission(): Promise<boolean> {
  if (isDesktopShell()) return true;
  if (typeof Notification !== "function") return false;
  if (Notification.permission === "granted") return true;
  return (await Notification.requestPermission()) === "granted";
}

export async function showNotification(note: AlertNotification, openTopic: (id: string) => void): Promise<void> {
  if (isDesktopShell()) {
    await invoke("plugin:notification|notify", { topicId: note.topicId, title: note.title, body: note.body });
    return;
  }
  if (typeof Notification !== "function" || Notification.permission !== "granted") return;
  const shown = new Notification(note.title, { body: note.body, tag: `kestrane-topic-${note.topicId}` });
  shown.onclick = () => {
    window.focus();
    openTopic(note.topicId);
    shown.close();
  };
}

export const BRIEF_TITLE = "Kestrane daily brief";

/** The daily brief: one notification that opens Today. */
export async function showBrief(text: string, openToday: () => void): Promise<void> {
  if (isDesktopShell()) {
    await invoke("plugin:notification|notify", { page: "today", title: BRIEF_TITLE, body: text });
    return;
  }
  if (typeof Notification !== "function" || Notification.permission !== "granted") return;
  const shown = new Notification(BRIEF_TITLE, { body: text, tag: "kestrane-daily-brief" });
  shown.onclick = () => {
    window.focus();
    openToday();
    shown.close();
  };
}

type Activation = { topicId?: unknown; page?: unknown } | null | undefined;

function onActivation(handle: (payload: Activation) => void): () => void {
  if (!isDesktopShell()) return () => {};
  let stop: Unlisten | null = null;
  let ended = false;
  listen<Activation>("notification://activated", (event) => handle(event.payload)).then(
    (unlisten) => {
      if (ended) void unlisten().catch(() => {});
      else stop = unlisten;
    },
    (error) => console.error("Failed to listen for notification activations:", error),
  );
  return () => {
    ended = true;
    void stop?.().catch(() => {});
  };
}

/** The desktop window's notification activations: the topic to open. */
export function listenForActivations(openTopic: (id: string) => void): () => void {
  return onActivation((payload) => {
    const id = payload?.topicId;
    if (typeof id === "string" && /^[0-9]+$/.test(id)) openTopic(id);
  });
}

/** The desktop window's activations of the daily brief. */
export function listenForBriefActivations(openToday: () => void): () => void {
  return onActivation((payload) => {
    if (payload?.page === "today") openToday();
  });
}
