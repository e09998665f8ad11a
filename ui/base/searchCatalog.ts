// What the search palette searches by name, published by the features that load it: the
// Library's topics and folders (on each new tree), and the texts of the topics opened in this
// session (for the search worker of a window without a local store). The palette reads it through
// `subscribeCatalog` / `catalogSnapshot`; each publication is a new snapshot.
//
// A tree's places are made when the page is idle, never in the task that draws the tree's first
// rows: a Library of 20,000 topics takes tens of milliseconds to list. Opening the palette makes
// them at once when they are still due. It holds one user's data: a session reset empties it.
import { onSessionReset } from "./sessionReset";
import { signal } from "./signal";

export interface CatalogPlace {
  key: string;
  kind: "topic" | "folder";
  name: string;
  /** Names of the folders above it, outermost first. */
  path: string[];
  /** "/topic/{id}" for a topic; absent for a folder. */
  href?: string;
}

/** A topic's texts as its page has them: name, summary and feed items. */
export interface CatalogTopicTexts {
  topicName: string;
  summary: string;
  news: Array<{ key: string; title: string; summary: string; site: string }>;
}

export interface Catalog {
  places: readonly CatalogPlace[];
}

/** The longest the places wait for an idle moment after a new tree. */
const IDLE_WAIT_MS = 500;

const EMPTY_CATALOG: Catalog = { places: [] };
let snapshot: Catalog = EMPTY_CATALOG;
let due: (() => readonly CatalogPlace[]) | null = null;
let cancelDue: (() => void) | null = null;
const listeners = new Set<() => void>();
const topicListeners = new Set<(topicId: string, texts: CatalogTopicTexts) => void>();

function publish(next: Catalog) {
  snapshot = next;
  for (const listener of [...listeners]) listener();
}

function whenIdle(work: () => void): () => void {
  if (typeof requestIdleCallback === "function") {
    const handle = requestIdleCallback(work, { timeout: IDLE_WAIT_MS });
    return () => cancelIdleCallback(handle);
  }
  const timer = setTimeout(work, 50);
  return () => clearTimeout(timer);
}

/** Makes the places that are due now. */
function makeDue(): void {
  cancelDue?.();
  cancelDue = null;
  const make = due;
  due = null;
  if (make) publish({ ...snapshot, places: make() });
}

onSessionReset(() => {
  cancelDue?.();
  cancelDue = null;
  due = null;
  publish(EMPTY_CATALOG);
});

/** A new tree's places, listed by `make` when the page is idle (or the palette opens). */
export function publishPlaces(make: () => readonly CatalogPlace[]): void {
  due = make;
  cancelDue?.();
  cancelDue = whenIdle(makeDue);
}

/** The texts of a topic that its page has loaded, made by `make` only when someone listens. */
export function publishTopicTexts(topicId: string, make: () => CatalogTopicTexts): void {
  if (topicListeners.size === 0) return;
  const texts = make();
  for (const listener of [...topicListeners]) listener(topicId, texts);
}

export function subscribeTopicTexts(listener: (topicId: string, texts: CatalogTopicTexts) => void): () => void {
  topicListeners.add(listener);
  return () => topicListeners.delete(listener);
}

export function subscribeCatalog(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const catalogSnapshot = (): Catalog => snapshot;

/** The catalog with any places still due made now (the palette is opening). */
export function catalogNow(): Catalog {
  makeDue();
  return snapshot;
}

/** Asks the frame to open the search palette (the sidebar's search button). */
export const searchPaletteRequests = signal();
export const openSearchPalette = () => searchPaletteRequests.emit();
