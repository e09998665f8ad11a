import { useState, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import {
  ControlledTreeEnvironment,
  Tree,
  type DraggingPosition,
  type TreeItem,
  type TreeItemIndex,
} from "react-complex-tree";
import { Icon } from "../base/Icon";
import type { DropTarget } from "./dropPlan";
import { ROOT_KEY, type LibraryItemData, type LibraryItems } from "./libraryItems";
import type { LibraryViewState } from "./useLibrary";

export const TREE_ID = "library";
const INDENT = 12;
const STRONG_TITLES = new Set(["Stocks", "Macro"]);

interface LibraryTreeProps {
  items: LibraryItems;
  viewState: LibraryViewState;
  setViewState: (update: (state: LibraryViewState) => LibraryViewState) => void;
  isCollapsed: boolean;
  /** The router's path with its query string: the topic row with this path is active. */
  activePath: string;
  openMenuItemId: string | null;
  onMenuButton: (key: string, button: HTMLElement) => void;
  /** The field drawn after a folder's children while that folder is expanded. */
  subfolderField: (key: string, depth: number) => ReactNode;
  onOpenTopic: (href: string) => void;
  onDrop: (dragged: string[], target: DropTarget) => void;
}

const keys = (indexes: TreeItemIndex[]) => indexes.map(String);

const HTML_ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
/** The tree writes titles into its announcements as HTML: they go there escaped. */
const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);

function toDropTarget(position: DraggingPosition): DropTarget {
  if (position.targetType === "item") return { kind: "folder", folder: String(position.targetItem) };
  if (position.targetType === "between-items") return { kind: "between", parent: String(position.parentItem), index: position.childIndex };
  return { kind: "between", parent: ROOT_KEY, index: 0 };
}

/** The Library tree: a controlled react-complex-tree whose rows the sidebar draws. */
export function LibraryTree(props: LibraryTreeProps) {
  const { items, viewState, setViewState, isCollapsed, activePath, openMenuItemId } = props;
  // The search field and the announcements are drawn beside the tree, not inside its role="tree".
  const [searchSlot, setSearchSlot] = useState<HTMLDivElement | null>(null);
  return (
    <>
    <div ref={setSearchSlot} />
    <ControlledTreeEnvironment<LibraryItemData>
      items={items}
      getItemTitle={(item) => escapeHtml(item.data.title)}
      doesSearchMatchItem={(search, item) => item.data.title.toLowerCase().includes(search.toLowerCase())}
      viewState={{ [TREE_ID]: viewState }}
      canDragAndDrop
      canReorderItems
      canDropOnFolder
      canDropOnNonFolder={false}
      canRename={false}
      canSearch
      canSearchByStartingTyping
      renderDepthOffset={INDENT}
      onExpandItem={(item) =>
        setViewState((state) => ({ ...state, expandedItems: [...state.expandedItems.filter((k) => k !== item.index), String(item.index)] }))
      }
      onCollapseItem={(item) => setViewState((state) => ({ ...state, expandedItems: state.expandedItems.filter((k) => k !== item.index) }))}
      onSelectItems={(selected) => setViewState((state) => ({ ...state, selectedItems: keys(selected) }))}
      onFocusItem={(item) => setViewState((state) => ({ ...state, focusedItem: String(item.index) }))}
      onDrop={(dragged, position) => props.onDrop(keys(dragged.map((item) => item.index)), toDropTarget(position))}
      renderItemArrow={({ item, context }) =>
        item.isFolder ? (
          <Icon name="chevron_right" size={16} className={context.isExpanded ? "library-row__chevron library-row__chevron--open" : "library-row__chevron"} />
        ) : (
          <span className="library-row__spacer" />
        )
      }
      renderItemTitle={({ item, item: { data: { title } } }) => (
        <span
          id={`library-title-${item.index}`}
          className={STRONG_TITLES.has(title) ? "library-row__title library-row__title--strong" : "library-row__title"}
          data-folder={item.isFolder ? "" : undefined}
        >
          {title}
        </span>
      )}
      renderItem={({ item, depth, children, title, arrow, context }) => {
        const key = String(item.index);
        const isActive = !item.isFolder && item.data.path === activePath;
        const menuOpen = openMenuItemId === key;
        const classes = ["library-row"];
        if (item.isFolder) classes.push("library-row--folder");
        if (isActive) classes.push("library-row--active");
        if (context.isSelected) classes.push("library-row--selected");
        if (context.isDraggingOver) classes.push("library-row--drop-target");
        if (menuOpen) classes.push("library-row--menu-open");
        const interactive = context.interactiveElementProps;
        return (
          <li {...context.itemContainerWithChildrenProps} aria-labelledby={`library-title-${key}`} className="library-item">
            <div {...context.itemContainerWithoutChildrenProps} className={classes.join(" ")}>
              <button
                {...interactive}
                type="button"
                className="library-row__button"
                style={{ paddingLeft: `${(depth + 1) * INDENT}px` }}
                aria-current={isActive ? "page" : undefined}
                onClick={(event: MouseEvent<HTMLButtonElement>) => {
                  interactive.onClick?.(event);
                  if (!item.isFolder && item.data.href) props.onOpenTopic(item.data.href);
                }}
              >
                {arrow}
                {title}
              </button>
              {!isCollapsed && (
                <button
                  type="button"
                  className="library-row__more icon-button"
                  title="More actions"
                  aria-label="More actions"
                  aria-haspopup="menu"
                  aria-expanded={menuOpen}
                  tabIndex={context.isFocused ? 0 : -1}
                  data-row-menu-toggle=""
                  onClick={(event) => {
                    event.stopPropagation();
                    props.onMenuButton(key, event.currentTarget);
                  }}
                >
                  <Icon name="more_horiz" size={16} />
                </button>
              )}
            </div>
            {children}
            {item.isFolder && context.isExpanded && props.subfolderField(key, depth)}
          </li>
        );
      }}
      renderTreeContainer={({ children, containerProps }) => (
        <div className="library-tree">
          <div {...containerProps}>{children}</div>
        </div>
      )}
      renderItemsContainer={({ children, containerProps }) => (
        <ul {...containerProps} role={containerProps.role ?? "none"} className="library-tree__list">
          {children}
        </ul>
      )}
      renderDragBetweenLine={({ draggingPosition, lineProps }) => (
        <div {...lineProps} className="library-tree__drop-line" style={{ top: "0", left: `${(draggingPosition.depth + 1) * INDENT}px` }} />
      )}
      renderSearchInput={({ inputProps }) =>
        searchSlot &&
        createPortal(
          <div className="library-search">
            <Icon name="search" size={16} />
            <input
              {...inputProps}
              className="library-search__input"
              // Drawn outside the tree's element, the field closes itself: leaving it ends the search.
              onKeyDown={(event) => {
                if (event.key === "Escape" || event.key === "Enter") event.currentTarget.blur();
              }}
            />
          </div>,
          searchSlot,
        )
      }
      renderLiveDescriptorContainer={({ tree, children }) =>
        searchSlot &&
        createPortal(
          <div id={`rct-livedescription-${tree.treeId}`} className="visually-hidden">
            {children}
          </div>,
          searchSlot,
        )
      }
    >
      <Tree treeId={TREE_ID} rootItem={ROOT_KEY} treeLabel="Library" />
    </ControlledTreeEnvironment>
    </>
  );
}

export type { TreeItem };
