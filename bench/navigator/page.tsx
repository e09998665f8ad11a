// The benchmark page: draws a tree answer with the sidebar's Library tree, with a tree on
// @headless-tree/react (the other candidate, drawn the same way) and, for reference, as plain
// nested lists of the rows in view; times the draw, the expansion of one big folder, and key
// presses in the Library tree.
import "../../ui/navigator/sidebar.css";
import { hotkeysCoreFeature, keyboardDragAndDropFeature, dragAndDropFeature, searchFeature, selectionFeature, syncDataLoaderFeature } from "@headless-tree/core";
import { useTree } from "@headless-tree/react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useState, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import type { TopicTree, TopicTreeNode } from "../../ui/api/records";
import { buildLibraryTable, type LibraryItem } from "../../ui/navigator/libraryItems";
import { LibraryTree } from "../../ui/navigator/LibraryTree";
import { visibleRows } from "../../ui/navigator/treeRows";
import type { LibraryViewState } from "../../ui/navigator/useLibrary";

type Kind = "library" | "headless" | "lists";
type Open = "start" | "all";

const ROW = 32;
/** Rows that fit the 800 px area, plus the overscan on the far side: what the lists draw. */
const ROWS_IN_VIEW = Math.ceil(800 / ROW) + 12;

/** The big folder's children: 2,000, or a fifth of the items in a smaller tree. */
export const bigFolderSize = (count: number) => Math.min(2000, Math.floor(count / 5));

/**
 * `count` items: first a folder holding `bigFolderSize` topics, then top-level folders of 25 (the
 * folder, 4 subfolders, 5 topics in each) up to the count.
 */
function answer(count: number): TopicTree {
  let id = 1;
  const big: TopicTreeNode = { id: id++, name: "Big folder", icon: "folder", children: [] };
  for (let t = 0; t < bigFolderSize(count); t++) big.children!.push({ id: id++, name: `Big topic ${t}`, icon: "article" });
  const roots: TopicTreeNode[] = [big];
  for (let f = 0; id <= count - 24; f++) {
    const folder: TopicTreeNode = { id: id++, name: `Folder ${f}`, icon: "folder", children: [] };
    for (let s = 0; s < 4; s++) {
      const sub: TopicTreeNode = { id: id++, name: `Subfolder ${f}.${s}`, icon: "folder", children: [] };
      for (let t = 0; t < 5; t++) sub.children!.push({ id: id++, name: `Topic ${f}.${s}.${t}`, icon: "article" });
      folder.children!.push(sub);
    }
    roots.push(folder);
  }
  return { roots };
}

/** "start": the view on the first folder's first topic (its two folders open); "all": every folder open but the big one. */
function expandedKeys(roots: TopicTreeNode[], open: Open): string[] {
  if (open === "start") return [String(roots[1].id), String(roots[1].children![0].id)];
  const keys: string[] = [];
  const visit = (nodes: TopicTreeNode[]) => {
    for (const node of nodes) {
      if (node.icon === "folder" && node !== roots[0]) keys.push(String(node.id));
      visit(node.children ?? []);
    }
  };
  visit(roots);
  return keys;
}

const NO_UNREAD: ReadonlyMap<string, number> = new Map();

function LibraryView({ tree, open }: { tree: TopicTree; open: Open }) {
  const [items] = useState(() => buildLibraryTable(tree).items);
  const [viewState, setViewState] = useState<LibraryViewState>(() => ({
    expandedItems: new Set(expandedKeys(tree.roots ?? [], open)),
    selectedItems: new Set(),
    focusedItem: String(tree.roots![0].id),
  }));
  return (
    <LibraryTree
      items={items}
      viewState={viewState}
      setViewState={(update) => setViewState(update)}
      isCollapsed={false}
      activePath=""
      openMenuItemId={null}
      onMenuButton={() => {}}
      subfolder={null}
      onOpenTopic={() => {}}
      onDrop={() => {}}
      focusOnMount={false}
      unread={NO_UNREAD}
    />
  );
}

function HeadlessView({ tree, open }: { tree: TopicTree; open: Open }) {
  const [items] = useState(() => buildLibraryTable(tree).items);
  const scroller = document.getElementById("root")!;
  const headless = useTree<LibraryItem>({
    rootItemId: "root",
    initialState: { expandedItems: expandedKeys(tree.roots ?? [], open) },
    getItemName: (item) => item.getItemData().title,
    isItemFolder: (item) => item.getItemData().isFolder,
    dataLoader: { getItem: (key) => items[key], getChildren: (key) => items[key].children },
    canReorder: true,
    indent: 12,
    features: [syncDataLoaderFeature, selectionFeature, hotkeysCoreFeature, dragAndDropFeature, keyboardDragAndDropFeature, searchFeature],
  });
  const rows = headless.getItems();
  const virtualizer = useVirtualizer({ count: rows.length, getScrollElement: () => scroller, estimateSize: () => ROW, overscan: 12, initialRect: { width: 256, height: 800 } });
  return (
    <div {...headless.getContainerProps("Library")} className="library-tree" style={{ height: `${rows.length * ROW}px` }}>
      {virtualizer.getVirtualItems().map((virtual) => {
        const item = rows[virtual.index];
        const folder = item.isFolder();
        return (
          <div
            {...item.getProps()}
            key={item.getId()}
            data-key={item.getId()}
            className={item.isSelected() ? "library-row library-row--selected" : "library-row"}
            style={{ top: `${virtual.index * ROW}px`, paddingLeft: `${(item.getItemMeta().level + 1) * 12}px` }}
          >
            {folder ? (
              <span className={item.isExpanded() ? "library-row__chevron library-row__chevron--open" : "library-row__chevron"}>chevron_right</span>
            ) : (
              <span className="library-row__spacer" />
            )}
            <span className="library-row__title">{item.getItemName()}</span>
          </div>
        );
      })}
    </div>
  );
}

/** The rows in view as nested lists: the answer walked in tree order until the area is full. */
function ListsView({ tree, open }: { tree: TopicTree; open: Open }) {
  const roots = tree.roots ?? [];
  const [expanded, setExpanded] = useState(() => new Set(expandedKeys(roots, open).map(Number)));
  let budget = ROWS_IN_VIEW;
  const list = (nodes: TopicTreeNode[], depth: number): ReactNode => {
    const shown: ReactNode[] = [];
    for (const node of nodes) {
      if (budget <= 0) break;
      budget -= 1;
      const isFolder = node.icon === "folder";
      const isOpen = isFolder && expanded.has(node.id);
      const toggle = () =>
        setExpanded((set) => {
          const next = new Set(set);
          if (!next.delete(node.id)) next.add(node.id);
          return next;
        });
      const inner = isOpen ? list(node.children ?? [], depth + 1) : null;
      shown.push(
        <li key={node.id}>
          <div className="library-row" style={{ position: "relative", paddingLeft: `${(depth + 1) * 12}px` }} data-key={node.id} onClick={isFolder ? toggle : undefined}>
            {isFolder ? <span className={isOpen ? "library-row__chevron library-row__chevron--open" : "library-row__chevron"}>chevron_right</span> : <span className="library-row__spacer" />}
            <span className="library-row__title">{node.name}</span>
          </div>
          {inner}
        </li>,
      );
    }
    return <ul className="library-tree__list">{shown}</ul>;
  };
  return list(roots, 0);
}

let root: Root | null = null;
const VIEWS = { library: LibraryView, headless: HeadlessView, lists: ListsView };

/** Gives the event loop one turn (a tree that draws from an effect draws then). */
const turn = () =>
  new Promise<void>((done) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done();
    channel.port2.postMessage(null);
  });

/** Waits until `ready` holds, a turn of the event loop at a time. */
async function until(ready: () => boolean, what: string) {
  for (let i = 0; !ready(); i++) {
    if (i > 1000) throw new Error(`${what} never happened`);
    await turn();
  }
}

/** Draws `count` items from the parsed answer and expands the big folder; times both in milliseconds. */
async function measure(kind: Kind, count: number, open: Open): Promise<{ draw: number; expand: number; rows: number }> {
  root?.unmount();
  const container = document.getElementById("root")!;
  container.scrollTop = 0;
  root = createRoot(container);
  const tree = answer(count);
  const View = VIEWS[kind];
  const t0 = performance.now();
  flushSync(() => root!.render(<View tree={tree} open={open} />));
  await until(() => container.querySelector("[data-key]") !== null, `${kind}: the first draw`);
  void container.offsetHeight;
  const t1 = performance.now();
  const rows = container.querySelectorAll("[data-key]").length;
  const big = container.querySelector<HTMLElement>(`[data-key="${tree.roots![0].id}"]`)!;
  const t2 = performance.now();
  flushSync(() => big.click());
  const firstChild = String(tree.roots![0].children![0].id);
  await until(() => container.querySelector(`[data-key="${firstChild}"]`) !== null, `${kind}: the expansion`);
  void container.offsetHeight;
  const t3 = performance.now();
  return { draw: t1 - t0, expand: t3 - t2, rows };
}

/** Time of one key press on the focused row of the Library tree, and of one letter typed into the search it opens. */
async function keys(count: number): Promise<{ arrow: number; typeAhead: number; searchLetter: number }> {
  await measure("library", count, "all");
  const container = document.getElementById("root")!;
  // React draws what a key press changed in a microtask after the event: one turn of the loop
  // takes it in.
  const timed = async (act: () => void) => {
    const t0 = performance.now();
    act();
    await turn();
    void container.offsetHeight;
    return performance.now() - t0;
  };
  const press = (target: Element, key: string) => () => target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  const first = container.querySelector<HTMLElement>("[role=treeitem]")!;
  first.focus();
  const arrow = await timed(press(first, "ArrowDown"));
  const focused = container.querySelector<HTMLElement>("[role=treeitem][data-focused]")!;
  const typeAhead = await timed(press(focused, "z"));
  const input = document.querySelector<HTMLInputElement>("input[aria-label='Search for items']");
  if (!input) throw new Error("the type-ahead search did not open");
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  const searchLetter = await timed(() => {
    setValue.call(input, "Topic 4");
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  return { arrow, typeAhead, searchLetter };
}

Object.assign(window, { measure, keys, bigFolderSize });

/**
 * Where the draw's time goes at `count` items: the item table, the count of the rows with every
 * folder open, and the walk over all of them (which a draw makes only as far as the rows in view).
 */
function parts(count: number): { table: number; count: number; walk: number } {
  const tree = answer(count);
  const expanded = new Set(expandedKeys(tree.roots ?? [], "all"));
  const t0 = performance.now();
  const { items } = buildLibraryTable(tree);
  const t1 = performance.now();
  const rows = visibleRows(items, expanded);
  const t2 = performance.now();
  rows.row(rows.length - 1);
  const t3 = performance.now();
  return { table: t1 - t0, count: t2 - t1, walk: t3 - t2 };
}
Object.assign(window, { parts });
