// The application's keyboard shortcuts, listed by the shortcuts dialog, and the local setting that
// switches off the single-character ones (kept in this browser's local storage).
import { useSyncExternalStore } from "react";
import { signal } from "./signal";

/** One way to press a shortcut: keys held together, such as ["Ctrl", "K"]. */
export interface KeyCombo {
  keys: string[];
  /** A single character key: works only while the focus is in a feed, and can be switched off. */
  singleKey?: boolean;
}

export interface Shortcut {
  /** The ways to press it (["↓"] and ["j"]), or a pair of opposite keys for a pair of actions. */
  combos: KeyCombo[];
  action: string;
}

export interface ShortcutGroup {
  title: string;
  shortcuts: Shortcut[];
}

const press = (...keys: string[]): KeyCombo => ({ keys });
const single = (key: string): KeyCombo => ({ keys: [key], singleKey: true });

export const SHORTCUT_GROUPS: ShortcutGroup[] = [
  {
    title: "Everywhere",
    shortcuts: [
      { combos: [press("Ctrl", "K")], action: "Search topics, pages and news" },
      { combos: [press("Ctrl", "/")], action: "Show these shortcuts" },
      { combos: [press("Esc")], action: "Close the search, a menu or a dialog" },
      { combos: [press("Ctrl", "="), press("Ctrl", "-"), press("Ctrl", "0")], action: "Larger / smaller / actual text (desktop window)" },
      { combos: [press("F5"), press("Ctrl", "R")], action: "Load the page's news again (desktop window)" },
    ],
  },
  {
    title: "Search",
    shortcuts: [
      { combos: [press("↓"), press("↑")], action: "Next / previous result" },
      { combos: [press("Enter")], action: "Open the result" },
    ],
  },
  {
    title: "Library",
    shortcuts: [
      { combos: [press("↓"), press("↑")], action: "Next / previous row" },
      { combos: [press("→"), press("←")], action: "Open / close a folder" },
      { combos: [press("Home"), press("End")], action: "First / last row" },
      { combos: [press("Enter")], action: "Open the topic, or open or close the folder" },
      { combos: [press("Space")], action: "Select the row" },
      { combos: [press("Ctrl", "Space")], action: "Add to or take from the selection" },
      { combos: [press("Shift", "↓"), press("Shift", "↑")], action: "Select a range" },
      { combos: [press("Ctrl", "A")], action: "Select every row" },
      { combos: [press("a–z"), press("0–9")], action: "Find a row by its title" },
      { combos: [press("Ctrl", "Shift", "D")], action: "Move the row: ↑ ↓ choose the place, Enter drops, Esc cancels" },
    ],
  },
  {
    title: "Topic feed",
    shortcuts: [
      { combos: [press("↓"), single("j")], action: "Next item" },
      { combos: [press("↑"), single("k")], action: "Previous item" },
      { combos: [press("Home"), press("End")], action: "First / last item" },
      { combos: [press("Enter"), single("o")], action: "Open the item's article" },
      { combos: [press("→"), press("←")], action: "The item's links, one by one; Esc goes back to the item" },
      { combos: [single("u"), single("m")], action: "Unread items only / mark the item read or unread" },
      { combos: [single("?")], action: "Show these shortcuts" },
    ],
  },
  {
    title: "Calendar",
    shortcuts: [
      { combos: [press("←"), press("→")], action: "Previous / next day" },
      { combos: [press("↑"), press("↓")], action: "Previous / next week" },
      { combos: [press("Home"), press("End")], action: "First / last day of the week" },
      { combos: [press("PgUp"), press("PgDn")], action: "Previous / next month; with Shift, year" },
      { combos: [press("Enter")], action: "List the day's events" },
    ],
  },
];

/** Whether a key press asks for the shortcuts dialog (Ctrl+/, Cmd+/ on a Mac keyboard). */
export function isShortcutsKey(event: { key: string; code?: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && (event.key === "/" || event.code === "Slash");
}

const STORAGE_KEY = "kestrane.singleKeyShortcuts";
const settingChanged = signal();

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
  settingChanged.emit();
}

function subscribe(listener: () => void): () => void {
  // "storage" carries a change made in another window of the same origin.
  const unsubscribe = settingChanged.subscribe(listener);
  window.addEventListener("storage", listener);
  return () => {
    unsubscribe();
    window.removeEventListener("storage", listener);
  };
}

/** Whether single-character shortcuts are on (the default). */
export function useSingleKeyShortcuts(): boolean {
  return useSyncExternalStore(subscribe, readSetting, () => true);
}

export const singleKeyShortcutsOn = readSetting;

/** Asks the frame to show the shortcuts dialog. */
export const shortcutsRequests = signal();
export const showShortcuts = () => shortcutsRequests.emit();
