// The Library tree's item table, built from the service's tree answer, and the ancestor walk.
import type { TopicTree, TopicTreeNode } from "../api/records";

export const ROOT_KEY = "root";

/**
 * One row's entry: a few fields and no object of its own beyond the folder's child list, so that
 * a table of tens of thousands of items is quick to make and to collect.
 */
export interface LibraryItem {
  /** The item's key: the service's id as decimal text, or "root". */
  key: string;
  /** The key of the folder (or "root") whose child list holds it; "" for the root. */
  parent: string;
  isFolder: boolean;
  title: string;
  children: string[];
}

export type LibraryItems = Record<string, LibraryItem>;

export interface LibraryTable {
  items: LibraryItems;
}

export function rootItem(children: string[] = []): LibraryItem {
  return { key: ROOT_KEY, parent: "", isFolder: true, title: "Root", children };
}

/** The child list of every item without children: one frozen list, so that a topic costs no list of its own. */
const NO_CHILDREN = Object.freeze([]) as unknown as string[];

/** The keys of a child list, as the table writes them (decimal text). */
function keysOf(nodes: TopicTreeNode[] | undefined): string[] {
  if (!nodes || nodes.length === 0) return NO_CHILDREN;
  const keys = new Array<string>(nodes.length);
  for (let i = 0; i < nodes.length; i++) keys[i] = String(nodes[i].id);
  return keys;
}

/**
 * An entry read from its node in the service's answer: its key and child keys are made the first
 * time they are read, so that the rows never drawn cost neither.
 */
class AnswerItem implements LibraryItem {
  readonly isFolder: boolean;
  private keyText: string | undefined = undefined;
  private childKeys: string[] | undefined = undefined;

  constructor(
    private readonly node: TopicTreeNode,
    /** The entry of the folder that lists it; null at the top level. */
    private readonly above: AnswerItem | null,
  ) {
    this.isFolder = node.icon === "folder";
  }

  get key(): string {
    return (this.keyText ??= String(this.node.id));
  }

  get parent(): string {
    return this.above === null ? ROOT_KEY : this.above.key;
  }

  get title(): string {
    return this.node.name;
  }

  get children(): string[] {
    return (this.childKeys ??= keysOf(this.node.children));
  }

  set children(keys: string[]) {
    this.childKeys = keys;
  }

  /** The number of children, without making their keys. */
  get childCount(): number {
    return this.childKeys?.length ?? this.node.children?.length ?? 0;
  }
}

/** The number of an entry's children (made without their keys when the entry comes from an answer). */
export const childCount = (item: LibraryItem): number => (item instanceof AnswerItem ? item.childCount : item.children.length);

/** A plain copy of an entry with some fields changed (entries read from an answer are not plain records). */
export function changedItem(item: LibraryItem, change: Partial<Pick<LibraryItem, "parent" | "children">>): LibraryItem {
  return { key: item.key, parent: change.parent ?? item.parent, isFolder: item.isFolder, title: item.title, children: change.children ?? item.children };
}

/** The item table of a tree answer, always holding the root. */
export function buildLibraryTable(tree: TopicTree): LibraryTable {
  const roots = tree.roots ?? [];
  const root = rootItem(keysOf(roots));
  const items: LibraryItems = { [ROOT_KEY]: root };
  // Each node's entry, indexed by its id (the same property as its decimal text, without making
  // the text). A stack of child lists instead of recursion, so that a deep tree cannot exhaust the
  // stack. An id seen again (a malformed answer) is left out with everything under it: each key
  // then stands in one child list only, once.
  const byId = items as Record<number | string, LibraryItem>;
  const stack: Array<{ nodes: TopicTreeNode[]; above: AnswerItem | null; at: number }> = roots.length > 0 ? [{ nodes: roots, above: null, at: 0 }] : [];
  let repeated = false;
  while (stack.length > 0) {
    const frame = stack[stack.length - 1];
    if (frame.at >= frame.nodes.length) {
      stack.pop();
      continue;
    }
    const node = frame.nodes[frame.at++];
    if (byId[node.id] !== undefined) {
      repeated = true;
      continue;
    }
    const item = new AnswerItem(node, frame.above);
    byId[node.id] = item;
    if (node.children && node.children.length > 0) stack.push({ nodes: node.children, above: item, at: 0 });
  }
  if (repeated) {
    const placed = new Set<string>();
    for (const item of Object.values(items)) {
      if (item.children.length === 0) continue;
      item.children = item.children.filter((k) => items[k]?.parent === item.key && !placed.has(k) && placed.add(k) !== undefined);
    }
  }
  return { items };
}

/** The folders above a key, nearest first, without "root"; stops at a key not in the table. */
export function ancestorKeys(items: LibraryItems, key: string): string[] {
  const found: string[] = [];
  const seen = new Set<string>([key]);
  let parent = items[key]?.parent;
  while (parent !== undefined && parent !== ROOT_KEY && parent !== "" && !seen.has(parent)) {
    found.push(parent);
    seen.add(parent);
    parent = items[parent]?.parent;
  }
  return found;
}

/** The key itself when every folder above it is expanded, else the outermost closed folder above it. */
export function nearestShown(items: LibraryItems, expanded: ReadonlySet<string>, key: string): string {
  const chain = [key, ...ancestorKeys(items, key)].reverse();
  let shown = chain[0];
  for (let i = 1; i < chain.length && expanded.has(chain[i - 1]); i++) shown = chain[i];
  return shown;
}

/** The topics and folders below `key`, at any depth. */
export function descendantCounts(items: LibraryItems, key: string): { topics: number; folders: number } {
  const counts = { topics: 0, folders: 0 };
  const stack = [...(items[key]?.children ?? [])];
  const seen = new Set<string>();
  while (stack.length > 0) {
    const child = stack.pop()!;
    if (seen.has(child) || !items[child]) continue;
    seen.add(child);
    if (items[child].isFolder) counts.folders++;
    else counts.topics++;
    stack.push(...items[child].children);
  }
  return counts;
}

/** Whether `key` is `ancestor` or lies inside it. */
export function isWithin(items: LibraryItems, key: string, ancestor: string): boolean {
  const seen = new Set<string>();
  for (let at: string | undefined = key; at !== undefined && !seen.has(at); at = parentKey(items, at)) {
    if (at === ancestor) return true;
    seen.add(at);
  }
  return false;
}

/** The key of the item whose child list holds `key`, if any. */
export function parentKey(items: LibraryItems, key: string): string | undefined {
  const parent = items[key]?.parent;
  return parent === undefined || parent === "" ? undefined : parent;
}
