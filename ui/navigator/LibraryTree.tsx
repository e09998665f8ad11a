import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import type { DropTarget } from "./dropPlan";
import { INDENT } from "./indent";
import { topicHref } from "../base/routeTable";
import { ancestorKeys, ROOT_KEY, type LibraryItems } from "./libraryItems";
import { TreeRowView, type RowHandlers } from "./TreeRowView";
import { useTypeahead } from "./useTypeahead";
import { type KeyboardDrag, useTreeDrag } from "./useTreeDrag";
import { drawnRows, useRowWindow } from "./useRowWindow";
import { rowCount } from "./unreadSums";
import { draggedKeys, ROW_HEIGHT, visibleRows, type ItemRow, type TreeRows } from "./treeRows";
import type { LibraryViewState } from "./useLibrary";

/** What a topic row's page path starts with; the rest is its key. */
const TOPIC_PATH = topicHref("");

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

  const { drawn, scrollToRow } = useRowWindow(box);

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

  const [announcement, setAnnouncement] = useState("");
  const typeahead = useTypeahead(view, items, focusedKey, focusRow);
  const { drag, spot, setDrag, dropZone, startKeyboardDrag, keyboardDragKey } = useTreeDrag({
    view,
    items,
    selected: viewState.selectedItems,
    focusedKey,
    onDrop: props.onDrop,
    announce: setAnnouncement,
    scrollToRow,
  });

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

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // Keys pressed on a control inside a row ("More actions") are that control's.
    if (!(event.target as Element).matches?.("[role=treeitem]")) return;
    if (drag?.spots) {
      keyboardDragKey(event, drag as KeyboardDrag);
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
      typeahead.start(event.key);
    } else return;
    event.preventDefault();
  };

  // The first row is always an item (a field row follows its folder).
  const tabStop = focusedKey ?? (view.isItem(0) ? view.key(0) : undefined);
  // The focused row and an open field stay in the document while scrolled away.
  const virtualRows = drawnRows(drawn, rowTotal, [focusedIndex, fieldIndex]);
  const activeKey = activePath.startsWith(TOPIC_PATH) ? activePath.slice(TOPIC_PATH.length) : null;
  const total = rowTotal * ROW_HEIGHT;
  const dropLine = spot && spot.edge !== "onto" ? (spot.row + (spot.edge === "bottom" ? 1 : 0)) * ROW_HEIGHT : null;
  const ontoKey = spot?.edge === "onto" && spot.target.kind === "folder" ? spot.target.folder : null;

  return (
    <>
      {typeahead.field}
      <div
        ref={box}
        className="library-tree"
        style={{ height: `${total}px` }}
        {...dropZone}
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
