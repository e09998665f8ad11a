// The Library's topics and folders as the search palette lists them, each with its folder path.
import type { CatalogPlace } from "../base/searchCatalog";
import { topicHref } from "../base/routeTable";
import { ROOT_KEY, type LibraryItems } from "./libraryItems";

/** Every item under the root, depth first; a key met twice (a malformed table) is listed once. */
export function libraryPlaces(items: LibraryItems): CatalogPlace[] {
  const places: CatalogPlace[] = [];
  const seen = new Set<string>([ROOT_KEY]);
  const stack: Array<[string, string[]]> = [...(items[ROOT_KEY]?.children ?? [])].reverse().map((key) => [key, []]);
  while (stack.length > 0) {
    const [key, path] = stack.pop()!;
    const item = items[key];
    if (!item || seen.has(key)) continue;
    seen.add(key);
    const name = String(item.title ?? "");
    places.push({ key, kind: item.isFolder ? "folder" : "topic", name, path, href: item.isFolder ? undefined : topicHref(key) });
    if (item.isFolder) {
      const inside = [...path, name];
      for (let i = item.children.length - 1; i >= 0; i--) stack.push([item.children[i], inside]);
    }
  }
  return places;
}
