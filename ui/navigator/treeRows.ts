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

const FOLDER = 1;
const EXPANDED = 2;
const FIELD = 4;
const MAX_DEPTH = 1000;

/**
 * The drawn rows in flat arrays, one entry per row: built once per item table and changed in
 * place of the toggled folder's subtree when one folder opens or closes. `row(i)` makes the
 * record of one row when it is needed.
 */
export class TreeRows {
  private index: Map<string, number> | null = null;

  constructor(
    /** The item key of each row; "field:{parent}" for the field row. */
    readonly keys: string[] = [],
    readonly parents: string[] = [],
    readonly depths: number[] = [],
    readonly posinsets: number[] = [],
    readonly setsizes: number[] = [],
    readonly flags: number[] = [],
  ) {}

  get length(): number {
    return this.keys.length;
  }

  row(i: number): TreeRow | undefined {
    if (i < 0 || i >= this.keys.length) return undefined;
    const flags = this.flags[i];
    const key = this.keys[i];
    if (flags & FIELD) return { kind: "field", key, parent: this.parents[i], depth: this.depths[i] };
    return {
      kind: "item",
      key,
      parent: this.parents[i],
      depth: this.depths[i],
      posinset: this.posinsets[i],
      setsize: this.setsizes[i],
      isFolder: (flags & FOLDER) !== 0,
      isExpanded: (flags & EXPANDED) !== 0,
    };
  }

  isItem(i: number): boolean {
    return i >= 0 && i < this.keys.length && (this.flags[i] & FIELD) === 0;
  }

  /** Row index of a drawn item key; the lookup table is made at the first call. */
  indexOf(key: string): number | undefined {
    if (this.index === null) {
      const index = new Map<string, number>();
      for (let i = 0; i < this.keys.length; i++) if ((this.flags[i] & FIELD) === 0) index.set(this.keys[i], i);
      this.index = index;
    }
    return this.index.get(key);
  }

  /** Index of the field row, or -1. */
  fieldIndex(): number {
    for (let i = this.flags.length - 1; i >= 0; i--) if (this.flags[i] & FIELD) return i;
    return -1;
  }
}

interface Frame {
  parent: string;
  children: string[];
  at: number;
  depth: number;
}

/**
 * Appends, in tree order, the rows below the frames' parents. The table is a tree (each key in one
 * child list, once, as the table is built), so no key is met twice.
 */
function appendRows(out: TreeRows, items: LibraryItems, expanded: ReadonlySet<string>, fieldParent: string | null, stack: Frame[]) {
  // Iterative, so that a deep tree cannot exhaust the stack.
  const { keys, parents, depths, posinsets, setsizes, flags } = out;
  while (stack.length > 0) {
    const frame = stack[stack.length - 1];
    if (frame.at >= frame.children.length) {
      stack.pop();
      if (frame.parent === fieldParent && frame.parent !== ROOT_KEY) {
        keys.push(`field:${frame.parent}`);
        parents.push(frame.parent);
        depths.push(frame.depth);
        posinsets.push(0);
        setsizes.push(0);
        flags.push(FIELD);
      }
      continue;
    }
    const key = frame.children[frame.at++];
    const item = items[key];
    if (!item) continue;
    const isExpanded = item.isFolder && expanded.has(key);
    keys.push(key);
    parents.push(frame.parent);
    depths.push(frame.depth);
    posinsets.push(frame.at);
    setsizes.push(frame.children.length);
    flags.push((item.isFolder ? FOLDER : 0) | (isExpanded ? EXPANDED : 0));
    // The depth bound keeps a table changed into a loop from drawing without end.
    if (isExpanded && stack.length < MAX_DEPTH) stack.push({ parent: key, children: item.children, at: 0, depth: frame.depth + 1 });
  }
}

/**
 * The drawn rows: a folder's children follow it while it is expanded; a topic's children never
 * show. `fieldParent` is the folder whose new-subfolder field is open, if any.
 */
export function visibleRows(items: LibraryItems, expanded: ReadonlySet<string>, fieldParent: string | null = null): TreeRows {
  const out = new TreeRows();
  const root = items[ROOT_KEY];
  if (root) appendRows(out, items, expanded, fieldParent, [{ parent: ROOT_KEY, children: root.children, at: 0, depth: 0 }]);
  return out;
}

/**
 * The rows after folder `key` opened or closed (`expanded` already says which), made from `before`
 * by inserting or removing that folder's subtree only. The table and field must be those of `before`.
 */
export function toggledRows(before: TreeRows, items: LibraryItems, expanded: ReadonlySet<string>, fieldParent: string | null, key: string): TreeRows {
  // A scan, not the lookup table: that would cost a pass over every row to build.
  const at = before.keys.indexOf(key);
  const item = items[key];
  // A folder out of view changes no drawn row.
  if (at < 0 || !before.isItem(at) || !item?.isFolder) return before;
  const open = expanded.has(key);
  if (open === ((before.flags[at] & EXPANDED) !== 0)) return before;
  const depth = before.depths[at];
  let end = at + 1;
  if (!open) while (end < before.length && before.depths[end] > depth) end++;
  const inserted = new TreeRows();
  if (open) appendRows(inserted, items, expanded, fieldParent, [{ parent: key, children: item.children, at: 0, depth: depth + 1 }]);
  const splice = <T>(from: T[], middle: T[]): T[] => from.slice(0, at + 1).concat(middle, from.slice(end));
  const out = new TreeRows(
    splice(before.keys, inserted.keys),
    splice(before.parents, inserted.parents),
    splice(before.depths, inserted.depths),
    splice(before.posinsets, inserted.posinsets),
    splice(before.setsizes, inserted.setsizes),
    splice(before.flags, inserted.flags),
  );
  out.flags[at] ^= EXPANDED;
  return out;
}

/** The one key in exactly one of the sets, when they differ by one key; else undefined. */
export function oneChange(before: ReadonlySet<string>, after: ReadonlySet<string>): string | undefined {
  if (Math.abs(before.size - after.size) !== 1) return undefined;
  const [larger, smaller] = before.size > after.size ? [before, after] : [after, before];
  let found: string | undefined;
  for (const key of larger) {
    if (smaller.has(key)) continue;
    if (found !== undefined) return undefined;
    found = key;
  }
  return found;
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
  const row = view.row(index);
  if (!row || row.kind !== "item") return null;
  const edge = row.isFolder ? (fraction < 0.25 ? "top" : fraction > 0.75 ? "bottom" : "onto") : fraction < 0.5 ? "top" : "bottom";
  if (edge === "onto") return { target: { kind: "folder", folder: row.key }, row: index, edge, depth: row.depth + 1 };
  if (edge === "top") return { target: { kind: "between", parent: row.parent, index: row.posinset - 1 }, row: index, edge, depth: row.depth };
  const next = view.row(index + 1);
  if (row.isExpanded && next?.kind === "item" && next.parent === row.key) {
    return { target: { kind: "between", parent: row.key, index: 0 }, row: index, edge, depth: row.depth + 1 };
  }
  return { target: { kind: "between", parent: row.parent, index: row.posinset }, row: index, edge, depth: row.depth };
}

/** Every spot in tree order, for moving a row by keyboard: above each row, onto each folder, and at the end of each open list. */
export function keyboardSpots(view: TreeRows, items: LibraryItems): DropSpot[] {
  const spots: DropSpot[] = [];
  const path: string[] = [];
  const itemRows: Array<readonly [ItemRow, number]> = [];
  for (let i = 0; i < view.length; i++) {
    const row = view.row(i);
    if (row?.kind === "item") itemRows.push([row, i]);
  }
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
    const at = view.indexOf(key);
    key = at === undefined ? undefined : view.parents[at];
  }
  return true;
}

/** The dragged rows: the selection when the row is part of it (in tree order, without rows inside other dragged folders), else the row alone. */
export function draggedKeys(view: TreeRows, selected: ReadonlySet<string>, key: string): string[] {
  if (!selected.has(key)) return [key];
  const keys = view.keys.filter((k, i) => view.isItem(i) && selected.has(k));
  const set = new Set(keys);
  return keys.filter((k) => {
    let at = view.indexOf(k);
    while (at !== undefined) {
      const parent = view.parents[at];
      if (set.has(parent)) return false;
      at = view.indexOf(parent);
    }
    return true;
  });
}
