// The rows the Library tree shows, flattened in tree order, and the drop spots among them: the
// tree draws only the rows in view, so everything it needs about a row is computed here once.
import type { DropTarget } from "./dropPlan";
import { ROOT_KEY, type LibraryItems } from "./libraryItems";

export const ROW_HEIGHT = 32;

export interface ItemRow {
  kind: "item";
  key: string;
  parent: string;
  /** 0 for the top level. */
  depth: number;
  /** 1-based place among its siblings, and their number. */
  posinset: number;
  setsize: number;
  isFolder: boolean;
  isExpanded: boolean;
}

/** The new-subfolder field, drawn after the children of its folder. */
export interface FieldRow {
  kind: "field";
  key: string;
  parent: string;
  depth: number;
}

export type TreeRow = ItemRow | FieldRow;

export interface TreeRows {
  rows: TreeRow[];
  /** Row index of each drawn item key. */
  indexOf: Map<string, number>;
}

/**
 * The drawn rows: a folder's children follow it while it is expanded; a topic's children never
 * show. `fieldParent` is the folder whose new-subfolder field is open, if any.
 */
export function visibleRows(items: LibraryItems, expanded: ReadonlySet<string>, fieldParent: string | null = null): TreeRows {
  const rows: TreeRow[] = [];
  const indexOf = new Map<string, number>();
  const root = items[ROOT_KEY];
  if (!root) return { rows, indexOf };
  // Iterative, so that a deep tree cannot exhaust the stack.
  const stack: Array<{ parent: string; children: string[]; at: number; depth: number }> = [
    { parent: ROOT_KEY, children: root.children, at: 0, depth: 0 },
  ];
  while (stack.length > 0) {
    const frame = stack[stack.length - 1];
    if (frame.at >= frame.children.length) {
      stack.pop();
      if (frame.parent === fieldParent && frame.parent !== ROOT_KEY) {
        rows.push({ kind: "field", key: `field:${frame.parent}`, parent: frame.parent, depth: frame.depth });
      }
      continue;
    }
    const key = frame.children[frame.at++];
    const item = items[key];
    if (!item || indexOf.has(key)) continue;
    const isExpanded = item.isFolder && expanded.has(key);
    indexOf.set(key, rows.length);
    rows.push({
      kind: "item",
      key,
      parent: frame.parent,
      depth: frame.depth,
      posinset: frame.at,
      setsize: frame.children.length,
      isFolder: item.isFolder,
      isExpanded,
    });
    if (isExpanded) stack.push({ parent: key, children: item.children, at: 0, depth: frame.depth + 1 });
  }
  return { rows, indexOf };
}

/** Where a dragged row would go, and where the tree marks it: a folder to highlight or a line. */
export interface DropSpot {
  target: DropTarget;
  /** The row that is highlighted (onto) or whose top or bottom edge carries the line. */
  row: number;
  edge: "onto" | "top" | "bottom";
  /** Depth of the line (the depth of the new parent's children). */
  depth: number;
}

/** The spot under the pointer at `fraction` (0 top .. 1 bottom) of row `index`. */
export function pointerSpot(view: TreeRows, index: number, fraction: number): DropSpot | null {
  const row = view.rows[index];
  if (!row || row.kind !== "item") return null;
  const edge = row.isFolder ? (fraction < 0.25 ? "top" : fraction > 0.75 ? "bottom" : "onto") : fraction < 0.5 ? "top" : "bottom";
  if (edge === "onto") return { target: { kind: "folder", folder: row.key }, row: index, edge, depth: row.depth + 1 };
  if (edge === "top") return { target: { kind: "between", parent: row.parent, index: row.posinset - 1 }, row: index, edge, depth: row.depth };
  const next = view.rows[index + 1];
  if (row.isExpanded && next?.kind === "item" && next.parent === row.key) {
    return { target: { kind: "between", parent: row.key, index: 0 }, row: index, edge, depth: row.depth + 1 };
  }
  return { target: { kind: "between", parent: row.parent, index: row.posinset }, row: index, edge, depth: row.depth };
}

/** Every spot in tree order, for moving a row by keyboard: above each row, onto each folder, and at the end of each open list. */
export function keyboardSpots(view: TreeRows, items: LibraryItems): DropSpot[] {
  const spots: DropSpot[] = [];
  const path: string[] = [];
  const itemRows = view.rows.map((row, index) => [row, index] as const).filter(([row]) => row.kind === "item") as Array<readonly [ItemRow, number]>;
  itemRows.forEach(([row, index], n) => {
    path[row.depth] = row.key;
    spots.push({ target: { kind: "between", parent: row.parent, index: row.posinset - 1 }, row: index, edge: "top", depth: row.depth });
    if (row.isFolder) spots.push({ target: { kind: "folder", folder: row.key }, row: index, edge: "onto", depth: row.depth + 1 });
    const nextDepth = n + 1 < itemRows.length ? itemRows[n + 1][0].depth : -1;
    if (row.isExpanded && nextDepth <= row.depth) {
      spots.push({ target: { kind: "between", parent: row.key, index: 0 }, row: index, edge: "bottom", depth: row.depth + 1 });
    }
    for (let level = row.depth; level > nextDepth; level--) {
      const parent = level === 0 ? ROOT_KEY : path[level - 1];
      spots.push({ target: { kind: "between", parent, index: items[parent]?.children.length ?? 0 }, row: index, edge: "bottom", depth: level });
    }
  });
  return spots;
}

/** The new parent of a drop: never a dragged folder or anything inside one. */
export function canDrop(view: TreeRows, dragged: readonly string[], target: DropTarget): boolean {
  const parent = target.kind === "folder" ? target.folder : target.parent;
  const draggedSet = new Set(dragged);
  let key: string | undefined = parent;
  while (key !== undefined && key !== ROOT_KEY) {
    if (draggedSet.has(key)) return false;
    const at = view.indexOf.get(key);
    key = at === undefined ? undefined : view.rows[at].parent;
  }
  return true;
}

/** The dragged rows: the selection when the row is part of it (in tree order, without rows inside other dragged folders), else the row alone. */
export function draggedKeys(view: TreeRows, selected: ReadonlySet<string>, key: string): string[] {
  if (!selected.has(key)) return [key];
  const keys = view.rows.filter((row) => row.kind === "item" && selected.has(row.key)).map((row) => row.key);
  const set = new Set(keys);
  return keys.filter((k) => {
    let at = view.indexOf.get(k);
    while (at !== undefined) {
      const parent = view.rows[at].parent;
      if (set.has(parent)) return false;
      at = view.indexOf.get(parent);
    }
    return true;
  });
}
