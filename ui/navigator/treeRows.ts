// The rows the Library tree shows, flattened in tree order, and the drop spots among them: the
// tree draws only the rows in view, so everything it needs about a row is computed here once.
import type { DropTarget } from "./dropPlan";
import { childCount, ROOT_KEY, type LibraryItems } from "./libraryItems";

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

interface Frame {
  parent: string;
  children: string[];
  at: number;
  depth: number;
}

/**
 * The drawn rows in tree order: a folder's children follow it while it is expanded; a topic's
 * children never show. Their number is counted from the expanded folders alone; the rows
 * themselves are walked out of the table only as far as they are read (the rows in view at first,
 * all of them at the first key press or drag), one entry per row in flat arrays. Every key in a
 * child list has an entry in the table (as the table is built and changed).
 */
export class TreeRows {
  /** The item key of each row walked so far; "field:{parent}" for the field row. */
  private readonly keys: string[] = [];
  private readonly parents: string[] = [];
  /** Flags, depth and 1-based place among its siblings (0 for the field row), packed. */
  private readonly info: number[] = [];
  /** The walk's place: the child lists it is in, innermost last. */
  private readonly stack: Frame[];
  private index: Map<string, number> | null = null;
  readonly length: number;

  constructor(
    readonly items: LibraryItems,
    readonly expanded: ReadonlySet<string>,
    /** The folder whose new-subfolder field is open, if any. */
    readonly fieldParent: string | null = null,
  ) {
    const root = items[ROOT_KEY];
    this.stack = root ? [{ parent: ROOT_KEY, children: root.children, at: 0, depth: 0 }] : [];
    let count = root ? root.children.length : 0;
    for (const key of expanded) {
      if (this.isShownOpen(key)) count += childCount(items[key]) + (key === fieldParent ? 1 : 0);
    }
    this.length = count;
  }

  /** Whether `key` is an expanded folder with every folder above it expanded (its children are drawn). */
  private isShownOpen(key: string): boolean {
    const item = this.items[key];
    if (key === ROOT_KEY || !item?.isFolder || !this.expanded.has(key)) return false;
    // Opened by the walk while its depth is below the bound (which keeps a table changed into a
    // loop from drawing or counting without end).
    let depth = 0;
    for (let parent = item.parent; parent !== ROOT_KEY; ) {
      const above = this.items[parent];
      if (!above?.isFolder || !this.expanded.has(parent) || ++depth + 1 >= MAX_DEPTH) return false;
      parent = above.parent;
    }
    return true;
  }

  /** Walks on until `count` rows are known (or all are). */
  private walk(count: number) {
    const { items, expanded, fieldParent, stack, keys, parents, info } = this;
    while (keys.length < count && stack.length > 0) {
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
      if (item.isFolder && expanded.has(key) && frame.depth + 1 < MAX_DEPTH) {
        info.push(pack(FOLDER | EXPANDED, frame.depth, frame.at));
        stack.push({ parent: key, children: item.children, at: 0, depth: frame.depth + 1 });
      } else {
        info.push(pack(item.isFolder ? FOLDER : 0, frame.depth, frame.at));
      }
    }
  }

  /** Packed facts of row `i`, walking to it; undefined past the last row. */
  private infoAt(i: number): number | undefined {
    if (i < 0) return undefined;
    if (i >= this.keys.length) this.walk(i + 1);
    return this.info[i];
  }

  key(i: number): string | undefined {
    return this.infoAt(i) === undefined ? undefined : this.keys[i];
  }

  parent(i: number): string | undefined {
    return this.infoAt(i) === undefined ? undefined : this.parents[i];
  }

  depth(i: number): number {
    const info = this.infoAt(i);
    return info === undefined ? -1 : depthOf(info);
  }

  row(i: number): TreeRow | undefined {
    const info = this.infoAt(i);
    if (info === undefined) return undefined;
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
    const info = this.infoAt(i);
    return info !== undefined && (flagsOf(info) & FIELD) === 0;
  }

  /** Row index of a drawn item key, walking only as far as it; -1 when it is not drawn. */
  find(key: string): number {
    if (this.index !== null) return this.index.get(key) ?? -1;
    for (let i = 0; ; i++) {
      const info = this.infoAt(i);
      if (info === undefined) return -1;
      if (this.keys[i] === key && (flagsOf(info) & FIELD) === 0) return i;
    }
  }

  /** Row index of a drawn item key; walks every row and makes the lookup table at the first call. */
  indexOf(key: string): number | undefined {
    if (this.index === null) {
      this.walk(Infinity);
      const index = new Map<string, number>();
      for (let i = 0; i < this.keys.length; i++) if ((flagsOf(this.info[i]) & FIELD) === 0) index.set(this.keys[i], i);
      this.index = index;
    }
    return this.index.get(key);
  }

  /** Index of the field row, or -1. */
  fieldIndex(): number {
    if (this.fieldParent === null) return -1;
    this.walk(Infinity);
    for (let i = this.info.length - 1; i >= 0; i--) if (flagsOf(this.info[i]) & FIELD) return i;
    return -1;
  }

  /** The item keys of rows `from` to `to` (in either order), in tree order. */
  itemKeys(from = 0, to = this.length - 1): string[] {
    const keys: string[] = [];
    for (let i = Math.max(0, Math.min(from, to)); i <= Math.max(from, to) && i < this.length; i++) if (this.isItem(i)) keys.push(this.keys[i]);
    return keys;
  }
}

/** The drawn rows of a table with these folders expanded, and the field under `fieldParent`. */
export function visibleRows(items: LibraryItems, expanded: ReadonlySet<string>, fieldParent: string | null = null): TreeRows {
  return new TreeRows(items, expanded, fieldParent);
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
    key = at === undefined ? undefined : view.parent(at);
  }
  return true;
}

/** The dragged rows: the selection when the row is part of it (in tree order, without rows inside other dragged folders), else the row alone. */
export function draggedKeys(view: TreeRows, selected: ReadonlySet<string>, key: string): string[] {
  if (!selected.has(key)) return [key];
  const keys = view.itemKeys().filter((k) => selected.has(k));
  const set = new Set(keys);
  return keys.filter((k) => {
    let at = view.indexOf(k);
    while (at !== undefined) {
      const parent = view.parent(at);
      if (parent === undefined || set.has(parent)) return parent === undefined;
      at = view.indexOf(parent);
    }
    return true;
  });
}
