// The page side of the desktop shell's bridge: the UI's one door to native commands and events.

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => Promise<void>;

interface ShellInternals {
  invoke(cmd: string, args?: Record<string, unknown>, options?: Record<string, unknown>): Promise<unknown>;
  transformCallback(callback: (value: never) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

interface ShellEventInternals {
  unregisterListener(event: string, eventId: number): void;
}

declare global {
  interface Window {
    isKestrane?: boolean;
    __KESTRANE_INTERNALS__?: ShellInternals;
    __KESTRANE_EVENT_INTERNALS__?: ShellEventInternals;
  }
}

/** True when the page runs inside the Kestrane desktop window. */
export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.isKestrane === true;
}

function internals(): ShellInternals {
  const bridge = typeof window !== "undefined" ? window.__KESTRANE_INTERNALS__ : undefined;
  if (!bridge) throw new Error("The desktop shell bridge is not available");
  return bridge;
}

/** Runs a shell command; a refusal or failure (an error text) becomes an Error with that text. */
export async function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return (await internals().invoke(cmd, args)) as T;
  } catch (error) {
    throw typeof error === "string" ? new Error(error) : error;
  }
}

/** Subscribes to a shell event; resolves with the function that ends the subscription. */
export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten> {
  const bridge = internals();
  const callbackId = bridge.transformCallback(handler as (value: never) => void);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: callbackId,
    });
  } catch (error) {
    bridge.unregisterCallback(callbackId);
    throw error;
  }
  let ended = false;
  return async () => {
    if (ended) return;
    ended = true;
    window.__KESTRANE_EVENT_INTERNALS__?.unregisterListener(event, eventId);
    try {
      await invoke("plugin:event|unlisten", { event, eventId });
    } finally {
      bridge.unregisterCallback(callbackId);
    }
  };
}

/** Opens a mailto:, tel:, http: or https: URL with the system's default handler. */
export function openUrl(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}

/** The deep link that started the desktop application, if any. */
export async function getCurrentDeepLink(): Promise<string[] | null> {
  const current = await invoke<string | string[] | null>("plugin:deep-link|get_current");
  if (current == null) return null;
  return Array.isArray(current) ? current : [current];
}
