// The benchmark page: draws a tree answer with the sidebar's Library tree and, for reference, as
// plain nested lists, and times the answer-to-drawn-tree and the expansion of one folder.
import "../../ui/navigator/sidebar.css";
import { useState } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import type { TopicTree, TopicTreeNode } from "../../ui/api/records";
import { buildLibraryTable } from "../../ui/navigator/libraryItems";
import { LibraryTree } from "../../ui/navigator/LibraryTree";
import type { LibraryViewState } from "../../ui/navigator/useLibrary";

type Kind = "library" | "lists";
type Open = "start" | "all";

/** N items: top-level folders of 25 (the folder, 4 subfolders, 5 topics in each). */
function answer(count: number): string {
  const roots: TopicTreeNode[] = [];
  let id = 1;
  for (let f = 0; f < count / 25; f++) {
    const folder: TopicTreeNode = { id: id++, name: `Folder ${f}`, icon: "folder", children: [] };
    for (let s = 0; s < 4; s++) {
      const sub: TopicTreeNode = { id: id++, name: `Subfolder ${f}.${s}`, icon: "folder", children: [] };
      for (let t = 0; t < 5; t++) sub.children!.push({ id: id++, name: `Topic ${f}.${s}.${t}`, icon: "article" });
      folder.children!.push(sub);
    }
    roots.push(folder);
  }
  return JSON.stringify({ roots });
}

function folderKeys(nodes: TopicTreeNode[], into: string[] = []): string[] {
  for (const node of nodes) {
    if (node.icon === "folder") into.push(String(node.id));
    folderKeys(node.children ?? [], into);
  }
  return into;
}

function LibraryView({ text, open }: { text: string; open: Open }) {
  const [{ table, initial }] = useState(() => {
    const tree = JSON.parse(text) as TopicTree;
    const table = buildLibraryTable(tree);
    // "start": the view of a user on the first topic's page; "all": every folder open but the last top-level one.
    const roots = tree.roots ?? [];
    const expandedItems = open === "all" ? folderKeys(roots.slice(0, -1)) : [String(roots[0].id), String(roots[0].children![0].id)];
    return { table, initial: { expandedItems, selectedItems: [], focusedItem: undefined } as LibraryViewState };
  });
  const [viewState, setViewState] = useState(initial);
  return (
    <LibraryTree
      items={table.items}
      viewState={viewState}
      setViewState={(update) => setViewState(update)}
      isCollapsed={false}
      activePath=""
      openMenuItemId={null}
      onMenuButton={() => {}}
      subfolderField={() => null}
      onOpenTopic={() => {}}
      onDrop={() => {}}
    />
  );
}

function ListNode({ node, depth, expanded, toggle }: { node: TopicTreeNode; depth: number; expanded: Set<number>; toggle: (id: number) => void }) {
  const isFolder = node.icon === "folder";
  const isOpen = isFolder && expanded.has(node.id);
  return (
    <li className="library-item">
      <div className="library-row">
        <button type="button" className="library-row__button" style={{ paddingLeft: `${(depth + 1) * 12}px` }} data-rct-item-id={node.id} onClick={() => isFolder && toggle(node.id)}>
          {isFolder ? <span className={isOpen ? "library-row__chevron library-row__chevron--open" : "library-row__chevron"}>chevron_right</span> : <span className="library-row__spacer" />}
          <span className="library-row__title">{node.name}</span>
        </button>
      </div>
      {isOpen && (
        <ul className="library-tree__list">
          {node.children!.map((child) => (
            <ListNode key={child.id} node={child} depth={depth + 1} expanded={expanded} toggle={toggle} />
          ))}
        </ul>
      )}
    </li>
  );
}

function ListsView({ text, open }: { text: string; open: Open }) {
  const [roots] = useState(() => (JSON.parse(text) as TopicTree).roots ?? []);
  const [expanded, setExpanded] = useState(
    () => new Set((open === "all" ? folderKeys(roots.slice(0, -1)) : [String(roots[0].id), String(roots[0].children![0].id)]).map(Number)),
  );
  const toggle = (id: number) =>
    setExpanded((set) => {
      const next = new Set(set);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  return (
    <ul className="library-tree__list">
      {roots.map((node) => (
        <ListNode key={node.id} node={node} depth={0} expanded={expanded} toggle={toggle} />
      ))}
    </ul>
  );
}

let root: Root | null = null;

/** Draws `count` items and expands one collapsed top-level folder; times both in milliseconds. */
function measure(kind: Kind, count: number, open: Open): { draw: number; expand: number; rows: number } {
  root?.unmount();
  const container = document.getElementById("root")!;
  root = createRoot(container);
  const text = answer(count);
  const View = kind === "library" ? LibraryView : ListsView;
  const t0 = performance.now();
  flushSync(() => root!.render(<View text={text} open={open} />));
  void container.offsetHeight;
  const t1 = performance.now();
  const rows = container.querySelectorAll("button[data-rct-item-id]").length;
  // The last top-level folder is collapsed in both views.
  const last = String(1 + (count / 25 - 1) * 25);
  const button = container.querySelector<HTMLElement>(`button[data-rct-item-id="${last}"]`)!;
  const t2 = performance.now();
  flushSync(() => button.click());
  void container.offsetHeight;
  const t3 = performance.now();
  if (container.querySelectorAll("button[data-rct-item-id]").length !== rows + 4) throw new Error(`${kind}: the folder did not expand`);
  return { draw: t1 - t0, expand: t3 - t2, rows };
}

Object.assign(window, { measure });
