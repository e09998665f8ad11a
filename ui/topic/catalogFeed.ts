// A topic's feed as the search palette lists it: title, site and the first source's http(s) link.
// Texts are kept short: the palette searches the start of a title and shows one line of it, and
// the catalog keeps thousands of items.
import type { Topic } from "../api/records";
import type { CatalogFeedItem } from "../base/searchCatalog";
import { linkTarget, sourceLabel } from "./feedGroups";

/** Characters of a title or topic name that the catalog keeps. */
export const CATALOG_TEXT_CHARS = 300;

/** `text` cut to CATALOG_TEXT_CHARS characters (code points), ending in "…" when cut. */
function short(text: string): string {
  if (text.length <= CATALOG_TEXT_CHARS) return text;
  const points = Array.from(text.slice(0, CATALOG_TEXT_CHARS * 2 + 1));
  if (points.length <= CATALOG_TEXT_CHARS) return text;
  return `${points
    .slice(0, CATALOG_TEXT_CHARS - 1)
    .join("")
    .trimEnd()}…`;
}

export function catalogFeed(topic: Topic): CatalogFeedItem[] {
  const found: CatalogFeedItem[] = [];
  const topicName = short(String(topic.name ?? ""));
  for (const item of Array.isArray(topic.news) ? topic.news : []) {
    const source = Array.isArray(item.sources) ? item.sources[0] : undefined;
    const url = linkTarget(source?.url);
    if (!url || typeof item.title !== "string" || item.title === "") continue;
    found.push({ title: short(item.title), site: sourceLabel(source!), url, topic: topicName });
  }
  return found;
}
