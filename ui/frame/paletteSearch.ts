// The search palette's index: fuzzy matching (fuse.js) over the Library's topics and folders, the
// pages, and the feed items of the topics opened in this session. An index is built once per
// published tree or feed; a query only searches it, returning a few results per kind.
import Fuse, { type IFuseOptions } from "fuse.js";
import type { Catalog, CatalogFeedItem, CatalogPlace } from "../base/searchCatalog";

export type ResultKind = "topic" | "folder" | "page" | "news";

export interface PaletteResult {
  /** Unique within one answer; also the option's element id. */
  id: string;
  kind: ResultKind;
  label: string;
  /** The folder path, the page's purpose, or the item's site and topic. */
  detail: string;
  /** Where a topic or page opens inside the window. */
  href?: string;
  /** What a feed item opens in the system browser. */
  url?: string;
  /** A command run inside the window instead of a location. */
  command?: "shortcuts";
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

const GROUP_TITLES: Record<ResultKind, string> = { topic: "Topics", folder: "Folders", page: "Pages", news: "News" };
const ORDER: ResultKind[] = ["topic", "folder", "page", "news"];

// Forgiving of a typo or two in a short name, and of where in the name the match lies.
const FUZZY = { threshold: 0.4, ignoreLocation: true, ignoreFieldNorm: true } satisfies IFuseOptions<unknown>;

export class PaletteIndex {
  private readonly places: Fuse<CatalogPlace>;
  private readonly pages: Fuse<PalettePage>;
  private readonly news: Fuse<CatalogFeedItem & { topicId: string }>;
  private readonly pageList: readonly PalettePage[];

  constructor(catalog: Catalog, pages: readonly PalettePage[]) {
    this.places = new Fuse(catalog.places, { ...FUZZY, keys: ["name"] });
    this.pageList = pages;
    this.pages = new Fuse(pages, { ...FUZZY, keys: ["label"] });
    const news: Array<CatalogFeedItem & { topicId: string }> = [];
    for (const [topicId, items] of catalog.feeds) for (const item of items) news.push({ ...item, topicId });
    this.news = new Fuse(news, {
      ...FUZZY,
      keys: [
        { name: "title", weight: 3 },
        { name: "site", weight: 1 },
      ],
    });
  }

  /** Results for a query, grouped by kind in a fixed order; an empty query lists the pages. */
  search(query: string, perKind = RESULTS_PER_KIND): ResultGroup[] {
    const text = query.trim().slice(0, 64);
    const found: Record<ResultKind, PaletteResult[]> = { topic: [], folder: [], page: [], news: [] };
    if (text === "") {
      found.page = this.pageList.map(pageResult);
    } else {
      // Topics and folders share one index: twice the room, so that neither crowds the other out.
      for (const { item } of this.places.search(text, { limit: perKind * 2 })) {
        const list = found[item.kind];
        if (list.length < perKind) list.push(placeResult(item));
      }
      found.page = this.pages.search(text, { limit: perKind }).map(({ item }) => pageResult(item));
      found.news = this.news.search(text, { limit: perKind }).map(({ item, refIndex }) => ({
        id: `news-${refIndex}`,
        kind: "news",
        label: item.title,
        detail: [item.site, item.topic].filter(Boolean).join(" · "),
        url: item.url,
      }));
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
