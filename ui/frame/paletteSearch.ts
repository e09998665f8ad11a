// The search palette's index of names: fuzzy matching (fuse.js) over the Library's topics and
// folders and the pages. An index is built once per published tree; a query only searches it,
// returning a few results per kind. The texts of the topics (summaries, feed items, messages) are
// searched by the search worker; `textResults` turns its answer into the palette's groups.
//
// fuse.js scores every entry it is given, which at 20,000 topics takes far longer than a key
// press may. So a letter-pair index picks the few hundred entries that share the most letter
// pairs with the query (a typo spoils only the pairs around it), and fuse.js ranks those.
// Both read only the first MAX_INDEXED_TEXT characters of a text: a title of 10,000 characters
// costs no more than one of a few hundred.
import Fuse, { type FuseGetFunction, type IFuseOptions } from "fuse.js";
import type { Catalog, CatalogPlace } from "../base/searchCatalog";
import type { MarkedText, TextGroup, TextKind } from "../search/searchIndex";
import { topicHref } from "../base/routeTable";

export type ResultKind = "topic" | "folder" | "page" | TextKind;

/** Where a text result opens: a feed item's row or a message, on its topic's page. */
export interface ResultTarget {
  topicId: string;
  kind: TextKind;
  key: string;
}

export interface PaletteResult {
  /** Unique within one answer; also the option's element id. */
  id: string;
  kind: ResultKind;
  label: string;
  /** The folder path, the page's purpose, or the item's site and topic. */
  detail: string;
  /** Where a topic or page opens inside the window. */
  href?: string;
  /** A command run inside the window instead of a location. */
  command?: "shortcuts";
  /** A text result: the matched words of its label and detail, and a part of its text. */
  marked?: { label: MarkedText; detail: MarkedText; snippet?: MarkedText };
  target?: ResultTarget;
}

export interface ResultGroup {
  kind: ResultKind;
  title: string;
  results: PaletteResult[];
}

export interface PalettePage {
  label: string;
  detail: string;
  href?: string;
  command?: "shortcuts";
}

/** Results shown per kind. */
export const RESULTS_PER_KIND = 6;

const GROUP_TITLES: Record<ResultKind, string> = {
  topic: "Topics",
  folder: "Folders",
  page: "Pages",
  news: "News",
  summary: "Summaries",
  message: "Conversations",
};
const ORDER: ResultKind[] = ["topic", "folder", "page", "news", "summary", "message"];

// Forgiving of a typo or two in a short name, and of where in the name the match lies.
const FUZZY = { threshold: 0.4, ignoreLocation: true } satisfies IFuseOptions<unknown>;

/** Entries handed to fuse.js for one query: its cost grows with each one. */
export const CANDIDATES = 60;

/** Characters of a text that are searched (a query has at most 64). */
export const MAX_INDEXED_TEXT = 256;

/** Entries indexed between two looks at the deadline: at most MAX_INDEXED_TEXT * 2 characters each. */
const ENTRIES_PER_CHECK = 16;

const indexed = (text: string) => text.slice(0, MAX_INDEXED_TEXT);

// fuse.js reads each key's value through this: only its first characters.
const cappedValue: FuseGetFunction<unknown> = (item, path) => {
  const value: unknown = Fuse.config.getFn(item, path);
  if (Array.isArray(value)) return value.map((v) => indexed(String(v)));
  return typeof value === "string" ? indexed(value) : (value as string);
};

const pairsOf = (text: string): number[] => {
  const pairs: number[] = [];
  for (let i = 0; i + 1 < text.length; i++) pairs.push(text.charCodeAt(i) * 65536 + text.charCodeAt(i + 1));
  return pairs;
};

/** Entries searchable by text: the letter-pair index over them, and fuse.js over the chosen few. */
export class FuzzyList<T> {
  private readonly texts: string[] = [];
  private readonly pairs = new Map<number, number[]>();

  constructor(
    private readonly items: readonly T[],
    private readonly textOf: (item: T) => string,
    private readonly options: IFuseOptions<T>,
  ) {}

  /** Indexes entries until `deadline` (a performance.now() time); true once all are indexed. */
  build(deadline = Infinity): boolean {
    for (let index = this.texts.length; index < this.items.length; index++) {
      if (index % ENTRIES_PER_CHECK === 0 && performance.now() > deadline) return false;
      const text = this.textOf(this.items[index])
        .slice(0, MAX_INDEXED_TEXT * 2)
        .toLowerCase();
      this.texts.push(text);
      for (const pair of pairsOf(text)) {
        let list = this.pairs.get(pair);
        if (!list) this.pairs.set(pair, (list = []));
        if (list[list.length - 1] !== index) list.push(index);
      }
    }
    return true;
  }

  /** The entries that share the most letter pairs with the query (or hold its one letter). */
  private candidates(query: string): number[] {
    if (this.items.length <= CANDIDATES) return this.items.map((_, i) => i);
    const pairs = [...new Set(pairsOf(query))];
    const chosen: number[] = [];
    if (pairs.length === 0) {
      for (let i = 0; i < this.texts.length && chosen.length < CANDIDATES; i++) if (this.texts[i].includes(query)) chosen.push(i);
      return chosen;
    }
    const counts = new Uint8Array(this.items.length);
    const seen: number[] = [];
    for (const pair of pairs) {
      for (const index of this.pairs.get(pair) ?? []) if (counts[index]++ === 0) seen.push(index);
    }
    // By count, most shared pairs first; within a count, in the entries' order.
    const byCount: number[][] = Array.from({ length: Math.min(pairs.length, 255) + 1 }, () => []);
    for (const index of seen) byCount[Math.min(counts[index], 255)].push(index);
    for (let count = byCount.length - 1; count > 0 && chosen.length < CANDIDATES; count--) {
      const list = byCount[count].sort((a, b) => a - b);
      for (let i = 0; i < list.length && chosen.length < CANDIDATES; i++) chosen.push(list[i]);
    }
    return chosen;
  }

  search(query: string, limit: number): Array<{ item: T; refIndex: number }> {
    this.build();
    const text = query.toLowerCase();
    const chosen = this.candidates(text);
    const pool = chosen.map((i) => this.items[i]);
    return new Fuse(pool, { ...this.options, getFn: cappedValue }).search(text, { limit }).map(({ item, refIndex }) => ({ item, refIndex: chosen[refIndex] }));
  }
}

export class PaletteIndex {
  private readonly places: FuzzyList<CatalogPlace>;
  private readonly pages: FuzzyList<PalettePage>;
  private readonly pageList: readonly PalettePage[];
  /** The ids of the Library's topics (empty before the first tree). */
  readonly topicIds: ReadonlySet<string>;

  constructor(catalog: Catalog, pages: readonly PalettePage[]) {
    this.topicIds = new Set(catalog.places.filter((place) => place.kind === "topic").map((place) => place.key));
    this.places = new FuzzyList(catalog.places, (place) => indexed(place.name), { ...FUZZY, keys: ["name"] });
    this.pageList = pages;
    this.pages = new FuzzyList(pages, (page) => page.label, { ...FUZZY, keys: ["label"] });
  }

  /**
   * Indexes until `deadline`; true once everything is indexed. The frame builds a new index in
   * short steps while the window is idle, so that opening the palette finds it ready.
   */
  build(deadline = Infinity): boolean {
    return this.places.build(deadline) && this.pages.build(deadline);
  }

  /** Results for a query, grouped by kind in a fixed order; an empty query lists the pages. */
  search(query: string, perKind = RESULTS_PER_KIND): ResultGroup[] {
    const text = query.trim().slice(0, 64);
    const found: Record<ResultKind, PaletteResult[]> = { topic: [], folder: [], page: [], news: [], summary: [], message: [] };
    if (text === "") {
      found.page = this.pageList.map(pageResult);
    } else {
      // Topics and folders share one index: twice the room, so that neither crowds the other out.
      for (const { item } of this.places.search(text, perKind * 2)) {
        const list = found[item.kind];
        if (list.length < perKind) list.push(placeResult(item));
      }
      found.page = this.pages.search(text, perKind).map(({ item }) => pageResult(item));
    }
    return ORDER.filter((kind) => found[kind].length > 0).map((kind) => ({ kind, title: GROUP_TITLES[kind], results: found[kind] }));
  }
}

function placeResult(place: CatalogPlace): PaletteResult {
  return {
    id: `${place.kind}-${place.key}`,
    kind: place.kind,
    label: place.name,
    detail: place.path.length > 0 ? place.path.join(" / ") : "Library",
    href: place.href,
  };
}

function pageResult(page: PalettePage): PaletteResult {
  return { id: `page-${page.label.toLowerCase().replace(/[^a-z]+/g, "-")}`, kind: "page", ...page };
}

const plain = (text: string): MarkedText => ({ text, marks: [] });

/**
 * The search worker's answer as the palette's groups, each result opening its topic; with the
 * Library's topics known, a topic not among them (deleted since it was stored) is left out.
 */
export function textResults(groups: readonly TextGroup[], inTree: ReadonlySet<string> = new Set(), perKind = RESULTS_PER_KIND): ResultGroup[] {
  const shown = (topicId: string) => inTree.size === 0 || inTree.has(topicId);
  return groups
    .map(({ kind, hits }) => ({ kind, hits: hits.filter((hit) => shown(hit.topicId)).slice(0, perKind) }))
    .filter(({ hits }) => hits.length > 0)
    .map(({ kind, hits }) => ({
      kind,
      title: GROUP_TITLES[kind],
      results: hits.map((hit, n): PaletteResult => {
        const topic = hit.topicName || "Untitled topic";
        let marked: NonNullable<PaletteResult["marked"]>;
        if (kind === "news") {
          const where = plain([hit.site, topic].filter(Boolean).join(" · "));
          // The part of the item's summary that matched, when its title did not show it.
          marked = { label: hit.label, detail: where, snippet: hit.label.marks.length === 0 && hit.snippet.marks.length > 0 ? hit.snippet : undefined };
        } else if (kind === "summary") {
          marked = { label: plain(topic), detail: hit.snippet };
        } else {
          marked = { label: hit.snippet, detail: plain(`${hit.label.text} · ${topic}`) };
        }
        return {
          id: `${kind}-${n}`,
          kind,
          label: marked.label.text,
          detail: marked.detail.text,
          href: topicHref(encodeURIComponent(hit.topicId)),
          marked,
          target: { topicId: hit.topicId, kind, key: hit.target },
        };
      }),
    }));
}

/** The name results and the text results in one list, kinds in their fixed order. */
export function mergeGroups(names: readonly ResultGroup[], texts: readonly ResultGroup[]): ResultGroup[] {
  return [...names, ...texts].sort((a, b) => ORDER.indexOf(a.kind) - ORDER.indexOf(b.kind));
}
