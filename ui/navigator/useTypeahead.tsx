// Type-ahead in the Library tree: a letter or digit opens a search field above the rows, and the
// focus follows the first row whose title holds what is typed; Enter or Escape ends it.
import { type ReactNode, useRef, useState } from "react";
import { Icon } from "../base/Icon";
import type { LibraryItems } from "./libraryItems";
import type { TreeRows } from "./treeRows";

type FocusRow = (key: string, takeKeyboard?: boolean, index?: number) => void;

export function useTypeahead(view: TreeRows, items: LibraryItems, focusedKey: string | undefined, focusRow: FocusRow) {
  const [search, setSearch] = useState<string | null>(null);
  // Lower-cased titles of the rows, each made when a search first reaches its row and kept while
  // the rows stay.
  const searchTitles = useRef<{ view: TreeRows; titles: Array<string | undefined> } | null>(null);
  const findMatch = (text: string) => {
    if (searchTitles.current?.view !== view) searchTitles.current = { view, titles: new Array<string | undefined>(view.length) };
    const { titles } = searchTitles.current;
    const needle = text.toLowerCase();
    for (let i = 0; i < view.length; i++) {
      if (!view.isItem(i)) continue;
      const key = view.key(i)!;
      const title = (titles[i] ??= (items[key]?.title ?? "").toLowerCase());
      if (title.includes(needle)) {
        focusRow(key, false, i);
        return;
      }
    }
  };
  const closeSearch = (refocus: boolean) => {
    setSearch(null);
    if (refocus && focusedKey !== undefined) focusRow(focusedKey);
  };
  /** Opens the field with the key that was typed on a row. */
  const start = (text: string) => {
    setSearch(text);
    findMatch(text);
  };
  const field: ReactNode = search !== null && (
    <div className="library-search">
      <Icon name="search" size={16} />
      <input
        className="library-search__input"
        aria-label="Search for items"
        autoFocus
        value={search}
        onChange={(event) => {
          setSearch(event.target.value);
          findMatch(event.target.value);
        }}
        onKeyDown={(event) => {
          if (event.key === "Escape" || event.key === "Enter") {
            event.preventDefault();
            closeSearch(true);
          }
        }}
        onBlur={() => setSearch(null)}
      />
    </div>
  );
  return { start, field };
}
