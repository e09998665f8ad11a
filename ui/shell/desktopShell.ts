// The page side of the desktop shell's bridge: the UI's one door to native commands and events.
import { downloadText } from "../base/exportText";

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

/** Whether a URL may leave the UI for the system browser: http(s) only. */
export function isWebUrl(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

/**
 * Opens an http(s) URL outside the UI: the system browser in the desktop window, a new tab (with
 * no opener) in a browser. Other URLs are refused with an Error.
 */
export async function openExternal(url: string): Promise<void> {
  if (!isWebUrl(url)) throw new Error("Only http and https links can be opened");
  if (isDesktopShell()) await openUrl(url);
  else window.open(url, "_blank", "noopener,noreferrer");
}

/**
 * Saves a text as a file: in the desktop window the native save dialog asks where (the shell
 * checks `fileName`: a plain name ending in ".md" or ".ics") and this resolves with the chosen
 * path, or null on cancel; in a browser the file is downloaded and this resolves with "download".
 */
export async function saveTextFile(fileName: string, text: string, type: string): Promise<string | null> {
  if (!isDesktopShell()) {
    downloadText(fileName, text, type);
    return "download";
  }
  return invoke<string | null>("plugin:dialog|save_file", { fileName, text });
}

/** The desktop window's zoom level (1 is 100%, from 0.5 to 3). */
export async function setZoom(level: number): Promise<void> {
  await invoke("plugin:webview|set_zoom", { level });
}

/** The desktop window's frame (its title bar on Windows) in the page's light or dark theme. */
export async function setWindowTheme(theme: "light" | "dark"): Promise<void> {
  await invoke("plugin:window|set_theme", { theme });
}

/** What the View menu asks of the page's zoom. */
export type ZoomRequest = "in" | "out" | "reset";

/** The View menu's Zoom In, Zoom Out and Actual Size, as the desktop window sends them. */
export function onZoomRequest(handler: (request: ZoomRequest) => void): Promise<Unlisten> {
  return listen<string>("view://zoom", (event) => {
    if (event.payload === "in" || event.payload === "out" || event.payload === "reset") handler(event.payload);
  });
}
