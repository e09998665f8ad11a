import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useAlerts } from "../alerts/AlertsProvider";
import { FailureNotice } from "../base/FailureNotice";
import { Icon } from "../base/Icon";
import { usePageRouter } from "../base/pageRouter";
import { useOfflineGate } from "../store/offline";
import { DeleteDialog } from "./DeleteDialog";
import { descendantCounts, isWithin, ROOT_KEY } from "./libraryItems";
import { LibraryTree } from "./LibraryTree";
import { MoveDialog } from "./MoveDialog";
import { NewFolderField } from "./NewFolderField";
import { RowMenu } from "./RowMenu";
import { useFolderField, type FolderField } from "./useFolderField";
import type { Library } from "./useLibrary";
import { useRowMenu } from "./useRowMenu";
import { useTreeChanges } from "./useTreeChanges";
import { unreadSums } from "./unreadSums";

interface LibrarySectionProps {
  library: Library;
  isCollapsed: boolean;
}

function FolderNameField({ field, indent, onEscaped }: { field: FolderField; indent?: number; onEscaped: () => void }) {
  return (
    <NewFolderField
      indent={indent}
      value={field.name}
      error={field.error}
      onChange={field.setName}
      onEnter={() => void field.submit()}
      onEscape={() => {
        field.escape();
        onEscaped();
      }}
      onBlur={field.blur}
    />
  );
}

/** The "Library" section: its header, the tree and the tree's editing. */
export function LibrarySection({ library, isCollapsed }: LibrarySectionProps) {
  const router = usePageRouter();
  const { items, viewState, setViewState, fetchTree, focusAfterFetch } = library;
  const heading = useRef<HTMLHeadingElement>(null);
  const focusHeading = useCallback(() => heading.current?.focus(), []);

  const afterCreate = (key: string) => {
    focusAfterFetch([key]);
    focusHeading();
    void fetchTree();
  };
  const rootField = useFolderField({ keepsText: true, failure: "Failed to create folder:", onCreated: afterCreate });
  const subfolderField = useFolderField({ keepsText: false, failure: "Failed to create subfolder:", onCreated: afterCreate });
  const menu = useRowMenu();
  const changes = useTreeChanges(library, focusHeading);
  const [moving, setMoving] = useState<string | null>(null);
  // The row last moved with "Move to…": the tree drawn after its fetch shows it.
  const [moved, setMoved] = useState<string | null>(null);
  const section = useRef<HTMLElement>(null);
  const offlineGate = useOfflineGate();
  const addButton = useRef<HTMLButtonElement>(null);
  /** Escape in a subfolder field gives the focus back to its folder's row. */
  const focusRow = (key: string) => {
    setViewState((state) => ({ ...state, focusedItem: key }));
    [...(section.current?.querySelectorAll<HTMLElement>("[role=treeitem]") ?? [])].find((row) => row.dataset.key === key)?.focus();
  };

  // A fetch after a change found nothing to focus in the tree.
  const { focusTarget, clearFocusTarget } = library;
  useEffect(() => {
    if (focusTarget === null) return;
    if (focusTarget === "heading") focusHeading();
    clearFocusTarget();
    setMoved(null);
  }, [focusTarget, clearFocusTarget, focusHeading]);

  const { unread: unreadByTopic } = useAlerts();
  const unread = useMemo(() => unreadSums(items, unreadByTopic), [items, unreadByTopic]);
  const menuItem = menu.openMenuItemId === null ? undefined : items[menu.openMenuItemId];
  // A fetched table always holds the root; the empty one before the first fetch does not.
  const treeShown = !library.isTreeLoading && library.treeFetched && items[ROOT_KEY] !== undefined;
  const reveal = moved !== null && focusTarget !== null && focusTarget !== "heading" && isWithin(items, moved, focusTarget.key) ? moved : null;
  const subfolderParent = !isCollapsed && subfolderField.parent !== null && items[subfolderField.parent] ? subfolderField.parent : null;

  return (
    <section ref={section} className="library" aria-label="Library">
      {isCollapsed ? (
        <hr className="library__divider" />
      ) : (
        <div className="library__header">
          <h2 ref={heading} className="library__caption" tabIndex={-1}>
            Library
          </h2>
          <button
            ref={addButton}
            type="button"
            className="icon-button library__add"
            title="Create Folder"
            aria-label="Create Folder"
            onClick={() => rootField.open(ROOT_KEY)}
            {...offlineGate.actionProps}
          >
            <Icon name="add" size={16} />
          </button>
        </div>
      )}
      {changes.moveFailure && !isCollapsed && (
        <FailureNotice className="library__failure" title={changes.moveFailure.title} reason={changes.moveFailure.reason}>
          <button type="button" className="failure-notice__button" onClick={changes.dismissMoveFailure}>
            Dismiss
          </button>
        </FailureNotice>
      )}
      {/* The rail is too narrow for titles: it shows nothing of the tree, which keeps its state. */}
      {treeShown && !isCollapsed && (
        <LibraryTree
          key={library.generation}
          items={items}
          viewState={viewState}
          setViewState={setViewState}
          activePath={router.isReady ? router.asPath : ""}
          openMenuItemId={menu.openMenuItemId}
          onMenuButton={menu.toggle}
          subfolder={subfolderParent === null ? null : { parent: subfolderParent, field: <FolderNameField field={subfolderField} indent={0} onEscaped={() => focusRow(subfolderParent)} /> }}
          onOpenTopic={router.push}
          onDrop={(dragged, target) => void (offlineGate.offline ? undefined : changes.drop(dragged, target))}
          focusOnMount={focusTarget !== null && focusTarget !== "heading"}
          unread={unread}
          reveal={reveal}
        />
      )}
      {rootField.parent !== null && !isCollapsed && <FolderNameField field={rootField} onEscaped={() => addButton.current?.focus()} />}
      {menuItem && menu.menuPosition && (
        <RowMenu
          position={menu.menuPosition}
          isFolder={menuItem.isFolder}
          onClose={() => {
            menu.close();
            menu.button()?.focus();
          }}
          onAddSubfolder={() => {
            subfolderField.open(menuItem.key);
            if (!viewState.expandedItems.has(menuItem.key)) {
              setViewState((state) => ({ ...state, expandedItems: new Set(state.expandedItems).add(menuItem.key) }));
            }
            menu.close();
          }}
          onMoveTo={() => {
            setMoving(menuItem.key);
            menu.close();
          }}
          onDelete={() => {
            changes.askDelete({ key: menuItem.key, title: menuItem.title });
            menu.close();
          }}
        />
      )}
      {changes.deleteTarget !== null && (
        <DeleteDialog
          title={changes.deleteTarget.title}
          inside={descendantCounts(library.items, changes.deleteTarget.key)}
          failure={changes.deleteFailure}
          onCancel={() => {
            changes.askDelete(null);
            menu.button()?.focus();
          }}
          onDelete={() => void changes.confirmDelete()}
        />
      )}
      {moving !== null && items[moving] && (
        <MoveDialog
          items={items}
          moving={moving}
          onCancel={() => {
            setMoving(null);
            menu.button()?.focus();
          }}
          onMove={(folder) => {
            setMoving(null);
            setMoved(moving);
            void changes.moveTo(moving, folder);
          }}
        />
      )}
    </section>
  );
}

