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

/** A row's flags, depth and place among its siblings in one number (exact for any place below 2^40). */
const pack = (flags: number, depth: number, posinset: number) => posinset * 8192 + depth * 8 + flags;
const flagsOf = (info: number) => info % 8;
const depthOf = (info: number) => Math.floor(info / 8) % 1024;
const posinsetOf = (info: number) => Math.floor(info / 8192);

/**
 * The drawn rows in flat arrays, one entry per row: built once per item table and changed in
 * place of the toggled folder's subtree when one folder opens or closes. `row(i)` makes the
 * record of one row when it is needed; a row's number of siblings is read from the table.
 */
export class TreeRows {
  private index: Map<string, number> | null = null;

  constructor(
    readonly items: LibraryItems,
    /** The item key of each row; "field:{parent}" for the field row. */
    readonly keys: string[] = [],
    readonly parents: string[] = [],
    /** Flags, depth and 1-based place among its siblings (0 for the field row), packed. */
    readonly info: number[] = [],
  ) {}

  get length(): number {
    return this.keys.length;
  }

  depth(i: number): number {
    return depthOf(this.info[i]);
  }

  row(i: number): TreeRow | undefined {
    if (i < 0 || i >= this.keys.length) return undefined;
    const info = this.info[i];
    const flags = flagsOf(info);
    const key = this.keys[i];
    const parent = this.parents[i];
    if (flags & FIELD) return { kind: "field", key, parent, depth: depthOf(info) };
    return {
      kind: "item",
      key,
      parent,
      depth: depthOf(info),
      posinset: posinsetOf(info),
      setsize: this.items[parent]?.children.length ?? 0,
      isFolder: (flags & FOLDER) !== 0,
      isExpanded: (flags & EXPANDED) !== 0,
    };
  }

  isItem(i: number): boolean {
    return i >= 0 && i < this.keys.length && (flagsOf(this.info[i]) & FIELD) === 0;
  }

  isExpanded(i: number): boolean {
    return i >= 0 && i < this.keys.length && (flagsOf(this.info[i]) & EXPANDED) !== 0;
  }

  /** Row index of a drawn item key; the lookup table is made at the first call. */
  indexOf(key: string): number | undefined {
    if (this.index === null) {
      const index = new Map<string, number>();
      for (let i = 0; i < this.keys.length; i++) if ((flagsOf(this.info[i]) & FIELD) === 0) index.set(this.keys[i], i);
      this.index = index;
    }
    return this.index.get(key);
  }

  /** Index of the field row, or -1. */
  fieldIndex(): number {
    for (let i = this.info.length - 1; i >= 0; i--) if (flagsOf(this.info[i]) & FIELD) return i;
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
function appendRows(out: TreeRows, expanded: ReadonlySet<string>, fieldParent: string | null, stack: Frame[]) {
  // Iterative, so that a deep tree cannot exhaust the stack.
  const { items, keys, parents, info } = out;
  while (stack.length > 0) {
    const frame = stack[stack.length - 1];
    if (frame.at >= frame.children.length) {
      stack.pop();
      if (frame.parent === fieldParent && frame.parent !== ROOT_KEY) {
        keys.push(`field:${frame.parent}`);
        parents.push(frame.parent);
        info.push(pack(FIELD, frame.depth, 0));
      }
      continue;
    }
    const key = frame.children[frame.at++];
    const item = items[key];
    if (!item) continue;
    keys.push(key);
    parents.push(frame.parent);
    if (item.isFolder && expanded.has(key)) {
      info.push(pack(FOLDER | EXPANDED, frame.depth, frame.at));
      // The depth bound keeps a table changed into a loop from drawing without end.
      if (stack.length < MAX_DEPTH) stack.push({ parent: key, children: item.children, at: 0, depth: frame.depth + 1 });
    } else {
      info.push(pack(item.isFolder ? FOLDER : 0, frame.depth, frame.at));
    }
  }
}

/**
 * The drawn rows: a folder's children follow it while it is expanded; a topic's children never
 * show. `fieldParent` is the folder whose new-subfolder field is open, if any.
 */
export function visibleRows(items: LibraryItems, expanded: ReadonlySet<string>, fieldParent: string | null = null): TreeRows {
  const out = new TreeRows(items);
  const root = items[ROOT_KEY];
  if (root) appendRows(out, expanded, fieldParent, [{ parent: ROOT_KEY, children: root.children, at: 0, depth: 0 }]);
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
  if (open === before.isExpanded(at)) return before;
  const depth = before.depth(at);
  let end = at + 1;
  if (!open) while (end < before.length && before.depth(end) > depth) end++;
  const inserted = new TreeRows(items);
  if (open) appendRows(inserted, expanded, fieldParent, [{ parent: key, children: item.children, at: 0, depth: depth + 1 }]);
  const splice = <T>(from: T[], middle: T[]): T[] => from.slice(0, at + 1).concat(middle, from.slice(end));
  const out = new TreeRows(items, splice(before.keys, inserted.keys), splice(before.parents, inserted.parents), splice(before.info, inserted.info));
  out.info[at] += open ? EXPANDED : -EXPANDED;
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
