// The application's keyboard shortcuts, listed by the shortcuts dialog, and the local setting that
// switches off the single-character ones (kept in this browser's local storage).
import { useSyncExternalStore } from "react";

export interface Shortcut {
  keys: string[];
  action: string;
  /** A single character key: works only while the focus is in a feed, and can be switched off. */
  singleKey?: boolean;
}

export interface ShortcutGroup {
  title: string;
  shortcuts: Shortcut[];
}

export const SHORTCUT_GROUPS: ShortcutGroup[] = [
  {
    title: "Everywhere",
    shortcuts: [
      { keys: ["Ctrl", "K"], action: "Search topics, pages and news" },
      { keys: ["Esc"], action: "Close the search, a menu or a dialog" },
    ],
  },
  {
    title: "Search",
    shortcuts: [
      { keys: ["↓"], action: "Next result" },
      { keys: ["↑"], action: "Previous result" },
      { keys: ["Enter"], action: "Open the result" },
    ],
  },
  {
    title: "Topic feed",
    shortcuts: [
      { keys: ["j"], action: "Next item", singleKey: true },
      { keys: ["k"], action: "Previous item", singleKey: true },
      { keys: ["↓"], action: "Next item" },
      { keys: ["↑"], action: "Previous item" },
      { keys: ["Home"], action: "First item" },
      { keys: ["End"], action: "Last item" },
      { keys: ["o"], action: "Open the item's article", singleKey: true },
      { keys: ["Enter"], action: "Open the item's article" },
      { keys: ["?"], action: "Show these shortcuts", singleKey: true },
    ],
  },
];

const STORAGE_KEY = "kestrane.singleKeyShortcuts";
const CHANGED = "kestrane:shortcut-setting";

function readSetting(): boolean {
  try {
    return localStorage.getItem(STORAGE_KEY) !== "off";
  } catch {
    return true;
  }
}

export function setSingleKeyShortcuts(on: boolean): void {
  try {
    if (on) localStorage.removeItem(STORAGE_KEY);
    else localStorage.setItem(STORAGE_KEY, "off");
  } catch (error) {
    console.error("Failed to keep the shortcut setting:", error);
  }
  window.dispatchEvent(new Event(CHANGED));
}

function subscribe(listener: () => void): () => void {
  // "storage" carries a change made in another window of the same origin.
  window.addEventListener(CHANGED, listener);
  window.addEventListener("storage", listener);
  return () => {
    window.removeEventListener(CHANGED, listener);
    window.removeEventListener("storage", listener);
  };
}

/** Whether single-character shortcuts are on (the default). */
export function useSingleKeyShortcuts(): boolean {
  return useSyncExternalStore(subscribe, readSetting, () => true);
}

export const singleKeyShortcutsOn = readSetting;

/** Asks the frame to show the shortcuts dialog. */
export const SHOW_SHORTCUTS = "kestrane:show-shortcuts";
export const showShortcuts = () => window.dispatchEvent(new Event(SHOW_SHORTCUTS));
