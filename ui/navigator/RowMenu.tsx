import { useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { Icon } from "../base/Icon";
import { onMenuKeyDown } from "../base/menuKeys";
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
  return createPortal(
    <div
      ref={menu}
      className="row-menu"
      role="menu"
      aria-label="More actions"
      data-row-menu=""
      style={{ top: `${position.top}px`, left: `${position.left}px` }}
      onKeyDown={(event) => onMenuKeyDown(event, { close: onClose, holdTab: true })}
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
