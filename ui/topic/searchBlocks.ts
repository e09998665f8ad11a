// The agent's web searches as the page shows them: built from stored progress and from live
// "search_news" events. Blocks are replaced as whole values.
import type { SearchArticle, SearchProgressEntry, TopicUpdateEvent } from "../api/records";

export type SearchBlockStatus = "searching" | "found" | "crawling" | "done";
export type ArticleStatus = "loading" | "done";

export interface SearchBlock {
  query: string;
  status: SearchBlockStatus;
  articles: SearchArticle[];
  urlsToCrawl?: number;
  expanded: boolean;
  articleStatuses: Record<string, ArticleStatus>;
}

const asText = (value: unknown): string => (value === undefined || value === null ? "" : String(value));
const asArticles = (value: unknown): SearchArticle[] => (Array.isArray(value) ? (value as SearchArticle[]) : []);

/** The blocks for the stored search progress of a topic, in the order given. */
export function blocksFromProgress(entries: SearchProgressEntry[]): SearchBlock[] {
  return entries.map((entry) => {
    const articles = asArticles(entry.articles);
    const doneUrls = new Set(Array.isArray(entry.done_urls) ? entry.done_urls : []);
    const finished = entry.status === "content_ready";
    const status: SearchBlockStatus = finished
      ? "done"
      : entry.status === "crawling" || entry.status === "article_ready"
        ? "crawling"
        : entry.status === "found"
          ? "found"
          : "searching";
    const articleStatuses: Record<string, ArticleStatus> = {};
    for (const article of articles) articleStatuses[article.url] = finished || doneUrls.has(article.url) ? "done" : "loading";
    return { query: asText(entry.query), status, articles, urlsToCrawl: entry.urls_to_crawl, expanded: !finished, articleStatuses };
  });
}

/** The blocks after one "search_news" event. */
export function applySearchEvent(blocks: SearchBlock[], event: TopicUpdateEvent): SearchBlock[] {
  const query = asText(event.query);
  if (event.status === "searching") {
    return [...blocks, { query, status: "searching", articles: [], expanded: true, articleStatuses: {} }];
  }
  let index = -1;
  for (let i = blocks.length - 1; i >= 0; i--) {
    if (blocks[i].query === query) {
      index = i;
      break;
    }
  }
  if (index < 0) return blocks;
  const target = blocks[index];
  let changed: SearchBlock;
  switch (event.status) {
    case "found":
      changed = { ...target, status: "found", articles: asArticles(event.articles) };
      break;
    case "crawling": {
      const articleStatuses: Record<string, ArticleStatus> = {};
      for (const article of target.articles) articleStatuses[article.url] = "loading";
      const urlsToCrawl = typeof event.urls_to_crawl === "number" ? event.urls_to_crawl : undefined;
      changed = { ...target, status: "crawling", urlsToCrawl, articleStatuses };
      break;
    }
    case "article_ready": {
      const url = asText(event.url);
      if (url === "") return blocks;
      changed = { ...target, articleStatuses: { ...target.articleStatuses, [url]: "done" } };
      break;
    }
    case "content_ready": {
      const articleStatuses: Record<string, ArticleStatus> = {};
      for (const url of Object.keys(target.articleStatuses)) articleStatuses[url] = "done";
      changed = { ...target, status: "done", articleStatuses };
      break;
    }
    default:
      return blocks;
  }
  const next = blocks.slice();
  next[index] = changed;
  return next;
}

/** The footer text of a block's card. */
export function searchFooterText(block: SearchBlock): string {
  switch (block.status) {
    case "done":
      return "Done";
    case "crawling":
      return `Reading ${block.urlsToCrawl ?? ""} page${block.urlsToCrawl === 1 ? "" : "s"}…`;
    case "found":
      return "Saving articles…";
    default:
      return "Searching…";
  }
}
