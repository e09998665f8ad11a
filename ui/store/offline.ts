// What the screens say and do while the service cannot be reached: one line above the page, and
// the actions that need the service disabled with that line as their reason.
import { useServiceReachable } from "../api/serviceReach";

/** The id of the offline line, which every disabled action names as its description. */
export const OFFLINE_LINE_ID = "offline-line";
export const OFFLINE_ACTION_TITLE = "Not available offline: the service cannot be reached";

/** The line's text: when the answers shown were loaded, in the user's time format. */
export function offlineText(loadedAt: number | null): string {
  if (loadedAt === null) return "Offline — the service cannot be reached";
  if (loadedAt === 0) return "Offline — showing what was loaded earlier";
  const time = new Date(loadedAt).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
  return `Offline — showing what was loaded at ${time}`;
}

export interface OfflineGate {
  offline: boolean;
  /** Spread onto an action's button: disabled offline, with the reason as tooltip and description. */
  actionProps: { disabled?: true; title?: string; "aria-describedby"?: string };
}

/** Whether actions that need the service are to be disabled now. */
export function useOfflineGate(): OfflineGate {
  const reachable = useServiceReachable();
  return reachable
    ? { offline: false, actionProps: {} }
    : { offline: true, actionProps: { disabled: true, title: OFFLINE_ACTION_TITLE, "aria-describedby": OFFLINE_LINE_ID } };
}
