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

function itemOf(node: TopicTreeNode): LibraryItem {
  const key = String(node.id);
  const isFolder = node.icon === "folder";
  const data: LibraryItemData = { title: node.name, icon: node.icon };
  if (!isFolder) data.href = data.path = `/topic/${key}`;
  return {
    index: key,
    isFolder,
    children: (node.children ?? []).map((child) => String(child.id)),
    canMove: true,
    canRename: false,
    data,
  };
}

/** The item table (always holding the root) and the parent map of a tree answer. */
export function buildLibraryTable(tree: TopicTree): LibraryTable {
  const items: LibraryItems = { [ROOT_KEY]: rootItem() };
  const parents: ParentMap = {};
  const roots = tree.roots;
  if (!roots) return { items, parents };
  items[ROOT_KEY].children = roots.map((node) => String(node.id));
  // Depth first, a parent before its children, children in their order; iterative, so that
  // a deep tree cannot exhaust the stack.
  const stack: Array<[TopicTreeNode, string]> = roots.map((node) => [node, ROOT_KEY] as [TopicTreeNode, string]).reverse();
  while (stack.length > 0) {
    const [node, parent] = stack.pop()!;
    const item = itemOf(node);
    parents[item.index] = parent;
    items[item.index] = item;
    const children = node.children ?? [];
    for (let i = children.length - 1; i >= 0; i--) stack.push([children[i], item.index]);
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
