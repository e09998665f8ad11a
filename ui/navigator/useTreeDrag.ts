// Drag and drop in the Library tree: by pointer (the spot follows the pointer over the rows) and
// by keyboard (Ctrl+Shift+D picks up the focused row; the arrow keys walk the places), with what
// a screen reader hears at each step.
import { type DragEvent, type KeyboardEvent, useEffect, useState } from "react";
import type { DropTarget } from "./dropPlan";
import { ROOT_KEY, type LibraryItems } from "./libraryItems";
import { canDrop, draggedKeys, keyboardSpots, pointerSpot, type DropSpot, type TreeRows } from "./treeRows";

export interface Drag {
  keys: string[];
  /** Keyboard drags walk through these spots; a pointer drag has none. */
  spots: DropSpot[] | null;
  at: number;
}

/** A drag by keyboard: it walks its spots. */
export type KeyboardDrag = Drag & { spots: DropSpot[] };

const titleOf = (items: LibraryItems, key: string) => (key === ROOT_KEY ? "Top level" : (items[key]?.title ?? ""));

function describeSpot(items: LibraryItems, spot: DropSpot): string {
  const { target } = spot;
  if (target.kind === "folder") return `Drop onto ${titleOf(items, target.folder)}`;
  const siblings = items[target.parent]?.children ?? [];
  const where = titleOf(items, target.parent);
  return target.index < siblings.length ? `Drop above ${titleOf(items, siblings[target.index])} in ${where}` : `Drop at the end of ${where}`;
}

interface TreeDragOptions {
  view: TreeRows;
  items: LibraryItems;
  selected: ReadonlySet<string>;
  focusedKey: string | undefined;
  onDrop: (dragged: string[], target: DropTarget) => void;
  announce: (text: string) => void;
  scrollToRow: (index: number) => void;
}

export function useTreeDrag({ view, items, selected, focusedKey, onDrop, announce, scrollToRow }: TreeDragOptions) {
  const [drag, setDrag] = useState<Drag | null>(null);
  const [pointerSpotNow, setPointerSpot] = useState<DropSpot | null>(null);
  const spot = drag?.spots ? drag.spots[drag.at] : pointerSpotNow;

  // Pointer drags: the spot follows the pointer over the rows.
  const spotAt = (event: DragEvent): DropSpot | null => {
    const rowElement = (event.target as Element).closest?.<HTMLElement>("[data-key]");
    if (!rowElement || !drag) return null;
    const at = view.indexOf(rowElement.dataset.key!);
    if (at === undefined) return null;
    const rect = rowElement.getBoundingClientRect();
    const found = pointerSpot(view, at, rect.height > 0 ? (event.clientY - rect.top) / rect.height : 0.5);
    return found && canDrop(view, drag.keys, found.target) ? found : null;
  };
  const sameSpot = (a: DropSpot | null, b: DropSpot | null) =>
    a === b || (a !== null && b !== null && a.row === b.row && a.edge === b.edge && a.depth === b.depth);
  const onDragOver = (event: DragEvent) => {
    if (!drag || drag.spots) return;
    const found = spotAt(event);
    if (found) event.preventDefault();
    setPointerSpot((old) => (sameSpot(old, found) ? old : found));
  };
  const endDrag = () => {
    setDrag(null);
    setPointerSpot(null);
  };
  // A dragged row scrolled out of the document ends its drag where the tree cannot hear it.
  const pointerDragging = drag !== null && drag.spots === null;
  useEffect(() => {
    if (!pointerDragging) return;
    const end = () => {
      setDrag(null);
      setPointerSpot(null);
    };
    document.addEventListener("dragend", end);
    return () => document.removeEventListener("dragend", end);
  }, [pointerDragging]);
  const onDropEvent = (event: DragEvent) => {
    const found = spotAt(event);
    const keys = drag?.keys;
    endDrag();
    if (!found || !keys) return;
    event.preventDefault();
    onDrop(keys, found.target);
  };

  // Keyboard drags: Ctrl+Shift+D picks up the focused row (or the selection it belongs to).
  const startKeyboardDrag = () => {
    if (focusedKey === undefined) return;
    const keys = draggedKeys(view, selected, focusedKey);
    const spots = keyboardSpots(view, items).filter((s) => canDrop(view, keys, s.target));
    if (spots.length === 0) return;
    const start = Math.max(
      0,
      spots.findIndex((s) => s.target.kind === "between" && s.row === view.indexOf(keys[0]) && s.edge === "top"),
    );
    setDrag({ keys, spots, at: start });
    announce(
      `Dragging items ${keys.map((k) => titleOf(items, k)).join(", ")}. ${describeSpot(items, spots[start])}. Arrow keys choose the place, Enter drops, Escape cancels.`,
    );
  };
  const keyboardDragKey = (event: KeyboardEvent, current: KeyboardDrag) => {
    const step = event.key === "ArrowDown" ? 1 : event.key === "ArrowUp" ? -1 : 0;
    if (step !== 0) {
      const at = Math.min(Math.max(current.at + step, 0), current.spots.length - 1);
      setDrag({ ...current, at });
      const next = current.spots[at];
      announce(describeSpot(items, next));
      scrollToRow(next.row);
    } else if (event.key === "Enter") {
      setDrag(null);
      announce(`Dropped ${current.keys.map((k) => titleOf(items, k)).join(", ")}`);
      onDrop(current.keys, current.spots[current.at].target);
    } else if (event.key === "Escape" || event.key === "Tab") {
      setDrag(null);
      announce("Drag cancelled");
      if (event.key === "Tab") return;
    } else {
      return;
    }
    event.preventDefault();
  };

  /** The handlers of the element that holds the rows. */
  const dropZone = {
    onDragOver,
    onDrop: onDropEvent,
    onDragEnd: endDrag,
    onDragLeave: (event: DragEvent) => {
      if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setPointerSpot(null);
    },
  };
  return { drag, spot, setDrag, dropZone, startKeyboardDrag, keyboardDragKey };
}
