import { useCallback, useEffect, useRef, useState } from "react";
import { createTopic, deleteTopic, reorderTopics, updateTopic } from "../api/operations";
import { Icon } from "../base/Icon";
import { usePageRouter } from "../base/pageRouter";
import { DeleteDialog } from "./DeleteDialog";
import { planDrop, type DropRequest, type DropTarget } from "./dropPlan";
import { LibraryTree } from "./LibraryTree";
import { NewFolderField } from "./NewFolderField";
import { RowMenu, type MenuPosition } from "./RowMenu";
import type { Library } from "./useLibrary";

const INDENT = 12;

function send(request: DropRequest): Promise<unknown> {
  return request.op === "updateTopic"
    ? updateTopic(request.id, { parent_id: request.parentId })
    : reorderTopics(request.topicIds, request.parentId);
}

interface LibrarySectionProps {
  library: Library;
  isCollapsed: boolean;
}

/** The "Library" section: its header, the tree and the tree's editing. */
export function LibrarySection({ library, isCollapsed }: LibrarySectionProps) {
  const router = usePageRouter();
  const { items, setItems, fetchTree, clearLoaded, viewState, setViewState } = library;

  const [creatingRootFolder, setCreatingRootFolder] = useState(false);
  const [newFolderName, setNewFolderName] = useState("");
  const [subfolderParentId, setSubfolderParentId] = useState<string | null>(null);
  const [newSubfolderName, setNewSubfolderName] = useState("");
  const [deleteTargetId, setDeleteTargetId] = useState<string | null>(null);
  const [deleteTargetTitle, setDeleteTargetTitle] = useState("");
  const [openMenuItemId, setOpenMenuItemId] = useState<string | null>(null);
  const [menuPosition, setMenuPosition] = useState<MenuPosition | null>(null);

  const menuButton = useRef<HTMLElement | null>(null);
  const closeMenu = useCallback(() => {
    setOpenMenuItemId(null);
    setMenuPosition(null);
  }, []);

  // A click anywhere but the menu, a row's menu button or a subfolder field closes the menu; the
  // clicked element still does its own action.
  useEffect(() => {
    if (openMenuItemId === null) return;
    const onClick = (event: globalThis.MouseEvent) => {
      const target = event.target as Element | null;
      if (target?.closest?.("[data-row-menu], [data-row-menu-toggle], [data-subfolder-field]")) return;
      closeMenu();
    };
    document.addEventListener("click", onClick);
    return () => document.removeEventListener("click", onClick);
  }, [openMenuItemId, closeMenu]);

  const onMenuButton = (key: string, button: HTMLElement) => {
    if (openMenuItemId === key) {
      closeMenu();
      return;
    }
    menuButton.current = button;
    const rect = button.getBoundingClientRect();
    setOpenMenuItemId(key);
    setMenuPosition({ top: rect.bottom + 4, left: rect.left });
  };

  const createRootFolder = async () => {
    if (newFolderName.trim() === "") {
      setCreatingRootFolder(false);
      return;
    }
    try {
      await createTopic({ name: newFolderName, icon: "folder" });
      setNewFolderName("");
      setCreatingRootFolder(false);
      void fetchTree();
    } catch (error) {
      console.error("Failed to create folder:", error);
    }
  };

  const createSubfolder = async (parent: string) => {
    if (newSubfolderName.trim() === "") {
      setSubfolderParentId(null);
      setNewSubfolderName("");
      return;
    }
    try {
      await createTopic({ name: newSubfolderName, icon: "folder", parent_id: Number(parent) });
      setNewSubfolderName("");
      setSubfolderParentId(null);
      void fetchTree();
    } catch (error) {
      console.error("Failed to create subfolder:", error);
    }
  };

  const confirmDelete = async () => {
    if (deleteTargetId === null) return;
    const target = deleteTargetId;
    try {
      await deleteTopic(Number(target));
      if (router.asPath === `/topic/${target}`) router.push("/");
      setDeleteTargetId(null);
      setDeleteTargetTitle("");
      clearLoaded();
      void fetchTree();
    } catch (error) {
      console.error("Failed to delete topic:", error);
    }
  };

  const onDrop = async (dragged: string[], target: DropTarget) => {
    const plan = planDrop(items, dragged, target);
    setItems(plan.items);
    try {
      for (const request of plan.requests) await send(request);
    } catch (error) {
      console.error("Drop failed", error);
      return;
    }
    void fetchTree();
  };

  const subfolderField = (key: string, depth: number) =>
    !isCollapsed && subfolderParentId === key ? (
      <NewFolderField
        indent={(depth + 2) * INDENT}
        value={newSubfolderName}
        onChange={setNewSubfolderName}
        onEnter={() => void createSubfolder(key)}
        onEscape={() => {
          setSubfolderParentId(null);
          setNewSubfolderName("");
        }}
        onBlur={() => {
          if (newSubfolderName === "") setSubfolderParentId(null);
        }}
      />
    ) : null;

  const menuItem = openMenuItemId === null ? undefined : items[openMenuItemId];
  const treeShown = !library.isTreeLoading && library.treeFetched && Object.keys(items).length > 0;

  return (
    <section className="library" aria-label="Library">
      {isCollapsed ? (
        <hr className="library__divider" />
      ) : (
        <div className="library__header">
          <h2 className="library__caption">Library</h2>
          <button
            type="button"
            className="icon-button library__add"
            title="Create Folder"
            aria-label="Create Folder"
            onClick={() => setCreatingRootFolder(true)}
          >
            <Icon name="add" size={16} />
          </button>
        </div>
      )}
      {treeShown && (
        <LibraryTree
          key={library.generation}
          items={items}
          viewState={viewState}
          setViewState={setViewState}
          isCollapsed={isCollapsed}
          activePath={router.isReady ? router.asPath : ""}
          openMenuItemId={openMenuItemId}
          onMenuButton={onMenuButton}
          subfolderField={subfolderField}
          onOpenTopic={router.push}
          onDrop={(dragged, target) => void onDrop(dragged, target)}
        />
      )}
      {creatingRootFolder && !isCollapsed && (
        <NewFolderField
          value={newFolderName}
          onChange={setNewFolderName}
          onEnter={() => void createRootFolder()}
          onEscape={() => setCreatingRootFolder(false)}
          onBlur={() => {
            if (newFolderName === "") setCreatingRootFolder(false);
          }}
        />
      )}
      {menuItem && menuPosition && (
        <RowMenu
          position={menuPosition}
          isFolder={menuItem.isFolder}
          onClose={() => {
            closeMenu();
            menuButton.current?.focus();
          }}
          onAddSubfolder={() => {
            setSubfolderParentId(menuItem.index);
            if (!viewState.expandedItems.includes(menuItem.index)) {
              setViewState((state) => ({ ...state, expandedItems: [...state.expandedItems, menuItem.index] }));
            }
            closeMenu();
          }}
          onDelete={() => {
            setDeleteTargetId(menuItem.index);
            setDeleteTargetTitle(menuItem.data.title);
            closeMenu();
          }}
        />
      )}
      {deleteTargetId !== null && (
        <DeleteDialog
          title={deleteTargetTitle}
          onCancel={() => {
            setDeleteTargetId(null);
            setDeleteTargetTitle("");
          }}
          onDelete={() => void confirmDelete()}
        />
      )}
    </section>
  );
}
