// The Library tree's item table, built from the service's tree answer, and the ancestor walk.
import type { TopicTree, TopicTreeNode } from "../api/records";

export const ROOT_KEY = "root";

export interface LibraryItemData {
  title: string;
  /** The node's icon; kept, not drawn. */
  icon?: string;
  /** "/topic/{id}" for a topic; absent for a folder, which has no page. */
  href?: string;
  path?: string;
}

export interface LibraryItem {
  index: string;
  isFolder: boolean;
  children: string[];
  canMove: boolean;
  canRename: boolean;
  data: LibraryItemData;
}

export type LibraryItems = Record<string, LibraryItem>;
/** Key to parent key; "root" for top-level entries. */
export type ParentMap = Record<string, string>;

export interface LibraryTable {
  items: LibraryItems;
  parents: ParentMap;
}

export function rootItem(children: string[] = []): LibraryItem {
  return { index: ROOT_KEY, isFolder: true, children, canMove: true, canRename: false, data: { title: "Root" } };
}

/** The child list of every item without children: one frozen list, so that a topic costs no list of its own. */
const NO_CHILDREN = Object.freeze([]) as unknown as string[];

/** The keys of a child list, as the table writes them (decimal text). */
function keysOf(nodes: TopicTreeNode[] | undefined): string[] {
  if (!nodes || nodes.length === 0) return NO_CHILDREN;
  const keys: string[] = [];
  for (let i = 0; i < nodes.length; i++) keys.push(String(nodes[i].id));
  return keys;
}

/** The item table (always holding the root) and the parent map of a tree answer. */
export function buildLibraryTable(tree: TopicTree): LibraryTable {
  const items: LibraryItems = { [ROOT_KEY]: rootItem() };
  const parents: ParentMap = {};
  const roots = tree.roots;
  if (!roots) return { items, parents };
  // One pass over every node, each key made once; a work list instead of recursion, so that a
  // deep tree cannot exhaust the stack. A key seen again (a malformed answer) is left out with
  // everything under it: each key then stands in one child list only, once.
  const rootKeys = keysOf(roots);
  items[ROOT_KEY].children = rootKeys;
  const nodes: TopicTreeNode[] = [];
  const keys: string[] = [];
  const parentKeys: string[] = [];
  for (let i = roots.length - 1; i >= 0; i--) {
    nodes.push(roots[i]);
    keys.push(rootKeys[i]);
    parentKeys.push(ROOT_KEY);
  }
  let repeated = false;
  while (nodes.length > 0) {
    const node = nodes.pop()!;
    const key = keys.pop()!;
    const parent = parentKeys.pop()!;
    if (parents[key] !== undefined || key === ROOT_KEY) {
      repeated = true;
      continue;
    }
    parents[key] = parent;
    const isFolder = node.icon === "folder";
    const children = keysOf(node.children);
    let data: LibraryItemData;
    if (isFolder) {
      data = { title: node.name, icon: node.icon };
    } else {
      const href = `/topic/${key}`;
      data = { title: node.name, icon: node.icon, href, path: href };
    }
    items[key] = { index: key, isFolder, children, canMove: true, canRename: false, data };
    const inner = node.children;
    if (inner) {
      for (let i = inner.length - 1; i >= 0; i--) {
        nodes.push(inner[i]);
        keys.push(children[i]);
        parentKeys.push(key);
      }
    }
  }
  if (repeated) {
    const placed = new Set<string>();
    for (const item of Object.values(items)) {
      item.children = item.children.filter((k) => parents[k] === item.index && !placed.has(k) && placed.add(k) !== undefined);
    }
  }
  return { items, parents };
}

/** The folders above a key, nearest first, without "root"; stops at a key without a parent entry. */
export function ancestorKeys(parents: ParentMap, key: string): string[] {
  const found: string[] = [];
  const seen = new Set<string>([key]);
  let parent = parents[key];
  while (parent !== undefined && parent !== ROOT_KEY && !seen.has(parent)) {
    found.push(parent);
    seen.add(parent);
    parent = parents[parent];
  }
  return found;
}

/** The key itself when every folder above it is expanded, else the outermost closed folder above it. */
export function nearestShown(parents: ParentMap, expanded: ReadonlySet<string>, key: string): string {
  const chain = [key, ...ancestorKeys(parents, key)].reverse();
  let shown = chain[0];
  for (let i = 1; i < chain.length && expanded.has(chain[i - 1]); i++) shown = chain[i];
  return shown;
}

/** The key of the item whose children hold `key`, if any. */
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

export function parentKey(items: LibraryItems, key: string): string | undefined {
  for (const item of Object.values(items)) if (item.children.includes(key)) return item.index;
  return undefined;
}
