import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { Icon } from "../base/Icon";
import type { DropTarget } from "./dropPlan";
import { INDENT } from "./indent";
import { ancestorKeys, ROOT_KEY, topicHref, type LibraryItems } from "./libraryItems";
import { TreeRowView, type RowHandlers } from "./TreeRowView";
import { rowCount } from "./unreadSums";
import {
  canDrop,
  draggedKeys,
  keyboardSpots,
  pointerSpot,
  ROW_HEIGHT,
  visibleRows,
  type DropSpot,
  type ItemRow,
  type TreeRows,
} from "./treeRows";
import type { LibraryViewState } from "./useLibrary";

/** Rows drawn beyond the visible ones on each side, and the rows drawn before the first layout. */
const OVERSCAN = 12;
const ROWS_WITHOUT_LAYOUT = 200;
/** What a topic row's page path starts with; the rest is its key. */
const TOPIC_PATH = topicHref("");

/** Row indexes from `start` up to `end` (excluded). */
interface RowWindow {
  start: number;
  end: number;
}

interface LibraryTreeProps {
  items: LibraryItems;
  viewState: LibraryViewState;
  setViewState: (update: (state: LibraryViewState) => LibraryViewState) => void;
  /** The router's path with its query string: the topic row with this path is active. */
  activePath: string;
  openMenuItemId: string | null;
  onMenuButton: (key: string, button: HTMLElement) => void;
  /** The folder whose new-subfolder field is open, and the field; drawn after the folder's children while it is expanded. */
  subfolder: { parent: string; field: ReactNode } | null;
  onOpenTopic: (href: string) => void;
  onDrop: (dragged: string[], target: DropTarget) => void;
  /** Put the keyboard focus on the focused row once drawn (after a change). */
  focusOnMount: boolean;
  /** Unread items by row key, summed over each row's subtree. */
  unread: ReadonlyMap<string, number>;
  /** A row to show when the tree is created: the folders above it open and it takes the focus. */
  reveal?: string | null;
}

interface Drag {
  keys: string[];
  /** Keyboard drags walk through these spots; a pointer drag has none. */
  spots: DropSpot[] | null;
  at: number;
}

const titleOf = (items: LibraryItems, key: string) => (key === ROOT_KEY ? "Top level" : (items[key]?.title ?? ""));

function describeSpot(items: LibraryItems, spot: DropSpot): string {
  const { target } = spot;
  if (target.kind === "folder") return `Drop onto ${titleOf(items, target.folder)}`;
  const siblings = items[target.parent]?.children ?? [];
  const where = titleOf(items, target.parent);
  return target.index < siblings.length ? `Drop above ${titleOf(items, siblings[target.index])} in ${where}` : `Drop at the end of ${where}`;
}

/**
 * The area the tree scrolls in: the nearest ancestor marked `data-scroll-area` (found without
 * computing styles), else the nearest one that scrolls.
 */
function scrollArea(element: HTMLElement | null): HTMLElement | null {
  const marked = element?.parentElement?.closest<HTMLElement>("[data-scroll-area]");
  if (marked) return marked;
  for (let node = element?.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll") return node;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

/** The Library tree: draws only the rows in view, with keyboard navigation, selection, type-ahead search and drag and drop. */
/** The drawn row of `key`, if it is drawn (compared as data, so no key needs escaping). */
function rowElement(tree: HTMLElement | null, key: string): HTMLElement | undefined {
  return [...(tree?.querySelectorAll<HTMLElement>("[data-key]") ?? [])].find((el) => el.dataset.key === key);
}

export function LibraryTree(props: LibraryTreeProps) {
  const { items, viewState, setViewState, activePath, openMenuItemId, subfolder } = props;
  const fieldParent = subfolder?.parent ?? null;
  // Counted from the expanded folders and walked only as far as they are drawn or read: opening
  // or closing a folder costs no pass over every row.
  const view: TreeRows = useMemo(() => visibleRows(items, viewState.expandedItems, fieldParent), [items, viewState.expandedItems, fieldParent]);
  const rowTotal = view.length;
  // A walk as far as the row: cheaper than the lookup table, which only a key press or a drag needs.
  const focusedIndex = useMemo(() => (viewState.focusedItem === undefined ? -1 : view.find(viewState.focusedItem)), [view, viewState.focusedItem]);
  const focusedKey = focusedIndex >= 0 ? view.key(focusedIndex) : undefined;
  const fieldIndex = useMemo(() => (fieldParent === null ? -1 : view.fieldIndex()), [view, fieldParent]);

  const box = useRef<HTMLDivElement>(null);
  const tree = useRef<HTMLDivElement>(null);

  // The rows drawn: those in view and OVERSCAN more on each side (indexes, end excluded, not yet
  // cut to the rows there are), as the last scroll event left them. A scroll draws again only when
  // the part in view leaves the rows drawn, so most scroll events draw nothing. Before the
  // scrolling area is measured, a window's height is a close guess for the first draw.
  const [guess, setDrawn] = useState<RowWindow>(() => ({
    start: 0,
    end: Math.ceil((typeof window === "undefined" ? 0 : window.innerHeight) / ROW_HEIGHT) + OVERSCAN,
  }));
  const wanted = useRef<RowWindow | null>(null);
  const drawn = wanted.current ?? guess;
  const drawnNow = useRef(drawn);
  useLayoutEffect(() => {
    drawnNow.current = drawn;
  });
  // The scrolling area and where the tree starts inside it (what lies above it can change height).
  const area = useRef<{ scroller: HTMLElement; margin: number } | null>(null);
  useLayoutEffect(() => {
    const scroller = scrollArea(box.current);
    if (!scroller) return;
    const follow = () => {
      const at = area.current;
      if (!at) return;
      const height = at.scroller.clientHeight;
      const old = drawnNow.current;
      // An area without layout (hidden, or a document without layout) gets the first rows.
      if (height === 0) {
        wanted.current = { start: 0, end: ROWS_WITHOUT_LAYOUT };
        if (old.start !== 0 || old.end !== ROWS_WITHOUT_LAYOUT) setDrawn(wanted.current);
        return;
      }
      const top = at.scroller.scrollTop - at.margin;
      const first = Math.floor(top / ROW_HEIGHT);
      const last = Math.ceil((top + height) / ROW_HEIGHT);
      wanted.current = { start: first - OVERSCAN, end: last + OVERSCAN };
      if (old.start > first || old.end < last) setDrawn(wanted.current);
    };
    // Measured in the layout that draws the first rows anyway; a window that already holds the
    // rows in view draws nothing again.
    const measure = () => {
      const margin = box.current ? box.current.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop : 0;
      area.current = { scroller, margin };
      follow();
    };
    measure();
    scroller.addEventListener("scroll", follow, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", follow);
      observer?.disconnect();
      area.current = null;
    };
  }, []);
  /** Scrolls the least that brings row `index` whole into view. */
  const scrollToRow = useCallback((index: number) => {
    const at = area.current;
    if (!at) return;
    const { scroller } = at;
    const top = at.margin + index * ROW_HEIGHT;
    if (top < scroller.scrollTop) scroller.scrollTop = top;
    else if (top + ROW_HEIGHT > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = top + ROW_HEIGHT - scroller.clientHeight;
  }, []);

  // The keyboard focus follows the focused row while the tree has it.
  const wantsFocus = useRef(props.focusOnMount);
  // The row to reveal, until the view state that shows it is drawn.
  const revealing = useRef<string | null>(null);
  useLayoutEffect(() => {
    const key = props.reveal;
    if (!key || !items[key]) return;
    const above = ancestorKeys(items, key);
    revealing.current = key;
    wantsFocus.current = true;
    setViewState((state) => ({ ...state, expandedItems: new Set([...state.expandedItems, ...above]), focusedItem: key }));
    // Only at the tree's creation.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    if (!wantsFocus.current || focusedKey === undefined) return;
    if (revealing.current !== null && focusedKey !== revealing.current) return;
    // A row not drawn yet keeps the wish until it is.
    const element = rowElement(tree.current, focusedKey);
    if (!element) return;
    wantsFocus.current = false;
    revealing.current = null;
    element.focus();
  });
  /** `index` is the row's, when the caller knows it (saves making the lookup table). */
  const focusRow = useCallback(
    (key: string, takeKeyboard = true, index?: number) => {
      wantsFocus.current = takeKeyboard;
      setViewState((state) => (state.focusedItem === key ? state : { ...state, focusedItem: key }));
      const at = index ?? view.indexOf(key);
      if (at !== undefined) scrollToRow(at);
      if (takeKeyboard && viewState.focusedItem === key) {
        rowElement(tree.current, key)?.focus();
        wantsFocus.current = false;
      }
    },
    [view, setViewState, scrollToRow, viewState.focusedItem],
  );

  const [search, setSearch] = useState<string | null>(null);
  const [announcement, setAnnouncement] = useState("");
  const [drag, setDrag] = useState<Drag | null>(null);
  const [pointerSpotNow, setPointerSpot] = useState<DropSpot | null>(null);
  const spot = drag?.spots ? drag.spots[drag.at] : pointerSpotNow;

  const setExpanded = useCallback(
    (key: string, open: boolean) =>
      setViewState((state) => {
        if (state.expandedItems.has(key) === open) return state;
        const expandedItems = new Set(state.expandedItems);
        if (open) expandedItems.add(key);
        else expandedItems.delete(key);
        return { ...state, expandedItems };
      }),
    [setViewState],
  );
  const select = (keys: string[]) => setViewState((state) => ({ ...state, selectedItems: new Set(keys) }));
  const itemRowKeys = (from: number, to: number) => view.itemKeys(from, to);

  // Read by the stable row handlers, so that a row is not drawn again for a new closure.
  const latest = useRef({ view, viewState, items, props, drag });
  latest.current = { view, viewState, items, props, drag };
  const handlers: RowHandlers = useMemo(
    () => ({
      onClick: (key, event) => {
        const { view, viewState, items, props } = latest.current;
        const item = items[key];
        if (!item) return;
        const from = event.shiftKey && viewState.focusedItem !== undefined ? view.indexOf(viewState.focusedItem) : undefined;
        const to = from === undefined ? undefined : view.indexOf(key);
        if (from !== undefined && to !== undefined) {
          const range = view.itemKeys(from, to);
          setViewState((state) => ({ ...state, selectedItems: new Set(range), focusedItem: key }));
        } else if (event.ctrlKey || event.metaKey) {
          setViewState((state) => {
            const selectedItems = new Set(state.selectedItems);
            if (!selectedItems.delete(key)) selectedItems.add(key);
            return { ...state, selectedItems, focusedItem: key };
          });
        } else {
          setViewState((state) => ({ ...state, selectedItems: new Set([key]), focusedItem: key }));
        }
        (event.currentTarget as HTMLElement).focus();
        if (item.isFolder) {
          setViewState((state) => {
            const expandedItems = new Set(state.expandedItems);
            if (!expandedItems.delete(key)) expandedItems.add(key);
            return { ...state, expandedItems };
          });
        } else {
          props.onOpenTopic(topicHref(key));
        }
      },
      onMenuButton: (key, button) => latest.current.props.onMenuButton(key, button),
      onDragStart: (key, event) => {
        const { view, viewState } = latest.current;
        const keys = draggedKeys(view, viewState.selectedItems, key);
        event.dataTransfer.effectAllowed = "move";
        event.dataTransfer.setData("text/plain", keys.join(","));
        setDrag({ keys, spots: null, at: 0 });
      },
    }),
    [setViewState],
  );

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
    props.onDrop(keys, found.target);
  };

  // Keyboard drags: Ctrl+Shift+D picks up the focused row (or the selection it belongs to).
  const startKeyboardDrag = () => {
    if (focusedKey === undefined) return;
    const keys = draggedKeys(view, viewState.selectedItems, focusedKey);
    const spots = keyboardSpots(view, items).filter((s) => canDrop(view, keys, s.target));
    if (spots.length === 0) return;
    const start = Math.max(
      0,
      spots.findIndex((s) => s.target.kind === "between" && s.row === view.indexOf(keys[0]) && s.edge === "top"),
    );
    setDrag({ keys, spots, at: start });
    setAnnouncement(
      `Dragging items ${keys.map((k) => titleOf(items, k)).join(", ")}. ${describeSpot(items, spots[start])}. Arrow keys choose the place, Enter drops, Escape cancels.`,
    );
  };
  const keyboardDragKey = (event: KeyboardEvent, current: Drag & { spots: DropSpot[] }) => {
    const step = event.key === "ArrowDown" ? 1 : event.key === "ArrowUp" ? -1 : 0;
    if (step !== 0) {
      const at = Math.min(Math.max(current.at + step, 0), current.spots.length - 1);
      setDrag({ ...current, at });
      const next = current.spots[at];
      setAnnouncement(describeSpot(items, next));
      scrollToRow(next.row);
    } else if (event.key === "Enter") {
      setDrag(null);
      setAnnouncement(`Dropped ${current.keys.map((k) => titleOf(items, k)).join(", ")}`);
      props.onDrop(current.keys, current.spots[current.at].target);
    } else if (event.key === "Escape" || event.key === "Tab") {
      setDrag(null);
      setAnnouncement("Drag cancelled");
      if (event.key === "Tab") return;
    } else {
      return;
    }
    event.preventDefault();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // Keys pressed on a control inside a row ("More actions") are that control's.
    if (!(event.target as Element).matches?.("[role=treeitem]")) return;
    if (drag?.spots) {
      keyboardDragKey(event, drag as Drag & { spots: DropSpot[] });
      return;
    }
    const ctrl = event.ctrlKey || event.metaKey;
    // Only item rows take the focus (the field row does not); found from either end, not by a pass over every row.
    type Found = ItemRow & { index: number };
    const itemFrom = (start: number, step: number): Found | undefined => {
      for (let i = start; i >= 0 && i < rowTotal; i += step) {
        if (view.isItem(i)) return { ...(view.row(i) as ItemRow), index: i };
      }
      return undefined;
    };
    const firstItem = itemFrom(0, 1);
    if (!firstItem) return;
    const current = focusedIndex >= 0 ? { ...(view.row(focusedIndex) as ItemRow), index: focusedIndex } : firstItem;
    const move = (to: Found | undefined) => {
      if (!to) return;
      focusRow(to.key, true, to.index);
      if (event.shiftKey) {
        const anchor = focusedIndex >= 0 ? focusedIndex : 0;
        select(itemRowKeys(anchor, to.index));
      }
    };
    const itemStep = (step: number) => itemFrom(current.index + step, step);
    // A row's parent is the nearest row above it that is less deep.
    const parentRow = (): Found | undefined => {
      for (let i = current.index - 1; i >= 0; i--) if (view.depth(i) < current.depth) return itemFrom(i, 1);
      return undefined;
    };
    if (ctrl && event.shiftKey && event.key.toLowerCase() === "d") startKeyboardDrag();
    else if (event.key === "ArrowDown") move(itemStep(1));
    else if (event.key === "ArrowUp") move(itemStep(-1));
    else if (event.key === "Home") move(firstItem);
    else if (event.key === "End") move(itemFrom(rowTotal - 1, -1));
    else if (event.key === "ArrowRight") {
      if (current.isFolder && !current.isExpanded) setExpanded(current.key, true);
      else if (current.isExpanded) move(itemStep(1)?.parent === current.key ? itemStep(1) : undefined);
    } else if (event.key === "ArrowLeft") {
      if (current.isExpanded) setExpanded(current.key, false);
      else if (current.parent !== ROOT_KEY) move(parentRow());
    } else if (ctrl && event.key.toLowerCase() === "a") select(itemRowKeys(0, rowTotal - 1));
    else if (event.key === " " && ctrl) {
      setViewState((state) => {
        const selectedItems = new Set(state.selectedItems);
        if (!selectedItems.delete(current.key)) selectedItems.add(current.key);
        return { ...state, selectedItems };
      });
    } else if (event.key === " ") select([current.key]);
    // Enter does what a click does: a topic opens, a folder opens or closes.
    else if (event.key === "Enter" && !ctrl && !event.shiftKey && !event.altKey) {
      select([current.key]);
      if (current.isFolder) setExpanded(current.key, !current.isExpanded);
      else props.onOpenTopic(topicHref(current.key));
    } else if (event.key.length === 1 && /[\p{L}\p{N}]/u.test(event.key) && !ctrl && !event.altKey) {
      setSearch(event.key);
      findMatch(event.key);
    } else return;
    event.preventDefault();
  };

  // Lower-cased titles of the drawn rows, each made when a search first reaches its row and kept
  // while the rows stay.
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

  // The first row is always an item (a field row follows its folder).
  const tabStop = focusedKey ?? (view.isItem(0) ? view.key(0) : undefined);
  // The drawn window, cut to the rows there are, with the focused row and an open field, which
  // stay in the document while scrolled away.
  const virtualRows: number[] = [];
  for (let i = Math.max(0, drawn.start), end = Math.min(rowTotal, drawn.end); i < end; i++) virtualRows.push(i);
  for (const extra of [focusedIndex, fieldIndex]) {
    if (extra >= 0 && extra < rowTotal && (extra < drawn.start || extra >= drawn.end) && !virtualRows.includes(extra)) virtualRows.push(extra);
  }
  virtualRows.sort((a, b) => a - b);
  const activeKey = activePath.startsWith(TOPIC_PATH) ? activePath.slice(TOPIC_PATH.length) : null;
  const total = rowTotal * ROW_HEIGHT;
  const dropLine = spot && spot.edge !== "onto" ? (spot.row + (spot.edge === "bottom" ? 1 : 0)) * ROW_HEIGHT : null;
  const ontoKey = spot?.edge === "onto" && spot.target.kind === "folder" ? spot.target.folder : null;

  return (
    <>
      {search !== null && (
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
      )}
      <div
        ref={box}
        className="library-tree"
        style={{ height: `${total}px` }}
        onDragOver={onDragOver}
        onDrop={onDropEvent}
        onDragEnd={endDrag}
        onDragLeave={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setPointerSpot(null);
        }}
      >
        <div
          ref={tree}
          role="tree"
          aria-label="Library"
          aria-multiselectable="true"
          aria-describedby="library-tree-help"
          className="library-tree__rows"
          onKeyDown={onKeyDown}
        >
          {virtualRows.map((index) => {
            const row = view.row(index);
            if (row?.kind !== "item") return null;
            const item = items[row.key];
            return (
              <TreeRowView
                key={row.key}
                rowKey={row.key}
                title={item.title}
                isFolder={row.isFolder}
                depth={row.depth}
                posinset={row.posinset}
                setsize={row.setsize}
                top={index * ROW_HEIGHT}
                isExpanded={row.isExpanded}
                isSelected={viewState.selectedItems.has(row.key)}
                isFocused={row.key === focusedKey}
                isTabStop={row.key === tabStop}
                isActive={!row.isFolder && row.key === activeKey}
                isMenuOpen={openMenuItemId === row.key}
                isDropTarget={ontoKey === row.key}
                unread={rowCount(props.unread, row.key, row.isFolder && row.isExpanded)}
                handlers={handlers}
              />
            );
          })}
        </div>
        {subfolder && fieldIndex >= 0 && virtualRows.includes(fieldIndex) && (
          <div className="library-tree__field" style={{ top: `${fieldIndex * ROW_HEIGHT}px`, paddingLeft: `${(view.depth(fieldIndex) + 1) * INDENT}px` }}>
            {subfolder.field}
          </div>
        )}
        {dropLine !== null && spot && (
          <div className="library-tree__drop-line" style={{ top: `${dropLine}px`, left: `${(spot.depth + 1) * INDENT}px` }} />
        )}
      </div>
      <div id="library-tree-help" className="visually-hidden">
        Enter opens the focused topic, Space selects it. Control+Shift+D moves the focused row with the arrow keys; Move to… in its More actions menu does the same.
      </div>
      <div id="library-announcements" aria-live="polite" aria-atomic="true" className="visually-hidden">
        {announcement}
      </div>
    </>
  );
}
