// The folders a row can be moved into with "Move to…": the top level and every folder outside
// the row's own subtree, each with the path that tells folders of one name apart.
import { ROOT_KEY, type LibraryItems } from "./libraryItems";

export interface MoveChoice {
  key: string;
  title: string;
  /** The folders above it, outermost first, joined with " › "; empty at the top level. */
  path: string;
}

export function moveChoices(items: LibraryItems, moving: string): MoveChoice[] {
  const choices: MoveChoice[] = [{ key: ROOT_KEY, title: "Top level", path: "" }];
  const stack: Array<{ key: string; path: string[] }> = (items[ROOT_KEY]?.children ?? []).map((key) => ({ key, path: [] })).reverse();
  const seen = new Set<string>();
  while (stack.length > 0) {
    const { key, path } = stack.pop()!;
    const item = items[key];
    if (!item || !item.isFolder || key === moving || seen.has(key)) continue;
    seen.add(key);
    choices.push({ key, title: item.title, path: path.join(" › ") });
    const inner = [...path, item.title];
    for (let i = item.children.length - 1; i >= 0; i--) stack.push({ key: item.children[i], path: inner });
  }
  return choices;
}

/** The choices whose title or path holds the text, compared case-insensitively. */
export function filterChoices(choices: MoveChoice[], text: string): MoveChoice[] {
  const needle = text.trim().toLowerCase();
  if (needle === "") return choices;
  return choices.filter((choice) => choice.title.toLowerCase().includes(needle) || choice.path.toLowerCase().includes(needle));
}
