// What the search palette searches, published by the features that load it: the Library's topics
// and folders (on each new tree) and the feeds of the topics opened in this session. The palette
// reads it through `subscribeCatalog` / `catalogSnapshot`; each publication is a new snapshot.
// It holds one user's data: a session reset empties it.
import { onSessionReset } from "./sessionReset";

export interface CatalogPlace {
  key: string;
  kind: "topic" | "folder";
  name: string;
  /** Names of the folders above it, outermost first. */
  path: string[];
  /** "/topic/{id}" for a topic; absent for a folder. */
  href?: string;
}

export interface CatalogFeedItem {
  title: string;
  site: string;
  /** An http(s) URL, opened in the system browser. */
  url: string;
  topic: string;
}

export interface Catalog {
  places: readonly CatalogPlace[];
  /** Feed items of the topics opened in this session, by topic id. */
  feeds: ReadonlyMap<string, readonly CatalogFeedItem[]>;
}

/** Feed items kept at most, across all topics: the oldest topic's go first. */
export const CATALOG_FEED_LIMIT = 5_000;

const EMPTY_CATALOG: Catalog = { places: [], feeds: new Map() };
let snapshot: Catalog = EMPTY_CATALOG;
const listeners = new Set<() => void>();

function publish(next: Catalog) {
  snapshot = next;
  for (const listener of listeners) listener();
}

onSessionReset(() => publish(EMPTY_CATALOG));

export function publishPlaces(places: readonly CatalogPlace[]): void {
  publish({ ...snapshot, places });
}

/** Keeps one topic's feed (replacing what it had), dropping older topics' feeds beyond the limit. */
export function publishTopicFeed(topicId: string, items: readonly CatalogFeedItem[]): void {
  const feeds = new Map(snapshot.feeds);
  feeds.delete(topicId);
  feeds.set(topicId, items.slice(0, CATALOG_FEED_LIMIT));
  let total = 0;
  for (const list of feeds.values()) total += list.length;
  for (const [id, list] of feeds) {
    if (total <= CATALOG_FEED_LIMIT) break;
    feeds.delete(id);
    total -= list.length;
  }
  publish({ ...snapshot, feeds });
}

export function subscribeCatalog(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const catalogSnapshot = (): Catalog => snapshot;

/** Asks the frame to open the search palette (the sidebar's search button). */
export const OPEN_SEARCH = "kestrane:open-search";
export const openSearchPalette = () => window.dispatchEvent(new Event(OPEN_SEARCH));
