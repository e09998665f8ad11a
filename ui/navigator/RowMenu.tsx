import { useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { Icon } from "../base/Icon";
import { useOfflineGate } from "../store/offline";

export interface MenuPosition {
  top: number;
  left: number;
}

interface RowMenuProps {
  position: MenuPosition;
  isFolder: boolean;
  onAddSubfolder: () => void;
  onMoveTo: () => void;
  onDelete: () => void;
  onClose: () => void;
}

/** A row's "More actions" menu, fixed at a point of the window above everything. */
export function RowMenu({ position, isFolder, onAddSubfolder, onMoveTo, onDelete, onClose }: RowMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  // Offline the entries stay in the menu (focusable, with the reason read out) and do nothing.
  const { offline, actionProps } = useOfflineGate();
  const entry = (action: () => void) => ({
    onClick: offline ? undefined : action,
    "aria-disabled": offline ? true : undefined,
    title: actionProps.title,
    "aria-describedby": actionProps["aria-describedby"],
  });
  useEffect(() => {
    menu.current?.querySelector<HTMLElement>("[role=menuitem]")?.focus();
  }, []);
  const moveFocus = (step: number) => {
    const entries = [...(menu.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? [])];
    const at = entries.indexOf(document.activeElement as HTMLElement);
    entries[(at + step + entries.length) % entries.length]?.focus();
  };
  return createPortal(
    <div
      ref={menu}
      className="row-menu"
      role="menu"
      aria-label="More actions"
      data-row-menu=""
      style={{ top: `${position.top}px`, left: `${position.left}px` }}
      onKeyDown={(event) => {
        if (event.key === "Escape" || event.key === "Tab") onClose();
        else if (event.key === "ArrowDown") moveFocus(1);
        else if (event.key === "ArrowUp") moveFocus(-1);
        else return;
        event.preventDefault();
      }}
    >
      {isFolder && (
        <button type="button" role="menuitem" className="row-menu__entry" {...entry(onAddSubfolder)}>
          <Icon name="create_new_folder" size={16} />
          <span>Add Subfolder</span>
        </button>
      )}
      <button type="button" role="menuitem" className="row-menu__entry" {...entry(onMoveTo)}>
        <Icon name="arrow_forward" size={16} />
        <span>Move to…</span>
      </button>
      <button type="button" role="menuitem" className="row-menu__entry row-menu__entry--delete" {...entry(onDelete)}>
        <Icon name="delete" size={16} />
        <span>Delete</span>
      </button>
    </div>,
    document.body,
  );
}
