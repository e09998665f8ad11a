// The unread counts the Library draws: each row's own count plus those of everything under it.
import { ROOT_KEY, type LibraryItems } from "./libraryItems";

/** Unread items by row key: a topic's own and its descendants', a folder's summed over its subtree. */
export function unreadSums(items: LibraryItems, unread: ReadonlyMap<string, number>): Map<string, number> {
  const sums = new Map<string, number>();
  if (unread.size === 0) return sums;
  const visiting = new Set<string>();
  const sum = (key: string): number => {
    const known = sums.get(key);
    if (known !== undefined) return known;
    if (visiting.has(key)) return 0; // a malformed table that loops
    visiting.add(key);
    let total = key === ROOT_KEY ? 0 : (unread.get(key) ?? 0);
    for (const child of items[key]?.children ?? []) total += sum(child);
    sums.set(key, total);
    return total;
  };
  sum(ROOT_KEY);
  return sums;
}

/** The count a row shows: none on an open folder (its rows show theirs), capped in its text. */
export function rowCount(sums: ReadonlyMap<string, number>, key: string, isOpenFolder: boolean): number {
  return isOpenFolder ? 0 : (sums.get(key) ?? 0);
}

export const countText = (count: number): string => (count > 99 ? "99+" : String(count));
