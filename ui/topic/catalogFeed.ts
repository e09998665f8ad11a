// A topic's feed as the search palette lists it: title, site and the first source's http(s) link.
import type { Topic } from "../api/records";
import type { CatalogFeedItem } from "../base/searchCatalog";
import { linkTarget, sourceLabel } from "./feedGroups";

export function catalogFeed(topic: Topic): CatalogFeedItem[] {
  const found: CatalogFeedItem[] = [];
  for (const item of Array.isArray(topic.news) ? topic.news : []) {
    const source = Array.isArray(item.sources) ? item.sources[0] : undefined;
    const url = linkTarget(source?.url);
    if (!url || typeof item.title !== "string" || item.title === "") continue;
    found.push({ title: item.title, site: sourceLabel(source!), url, topic: String(topic.name ?? "") });
  }
  return found;
}
