// The one open "More actions" menu: which row it belongs to and where it is drawn.
import { useCallback, useEffect, useRef, useState } from "react";
import type { MenuPosition } from "./RowMenu";

export interface RowMenuState {
  openMenuItemId: string | null;
  menuPosition: MenuPosition | null;
  /** The row's menu button: opens this row's menu, or closes it when it is open. */
  toggle: (key: string, button: HTMLElement) => void;
  close: () => void;
  /** The button that opened the menu, for the focus to go back to. */
  button: () => HTMLElement | null;
}

export function useRowMenu(): RowMenuState {
  const [openMenuItemId, setOpenMenuItemId] = useState<string | null>(null);
  const [menuPosition, setMenuPosition] = useState<MenuPosition | null>(null);
  const opener = useRef<HTMLElement | null>(null);
  const close = useCallback(() => {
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
      close();
    };
    document.addEventListener("click", onClick);
    return () => document.removeEventListener("click", onClick);
  }, [openMenuItemId, close]);

  const toggle = useCallback(
    (key: string, button: HTMLElement) => {
      if (openMenuItemId === key) {
        close();
        return;
      }
      opener.current = button;
      const rect = button.getBoundingClientRect();
      setOpenMenuItemId(key);
      setMenuPosition({ top: rect.bottom + 4, left: rect.left });
    },
    [openMenuItemId, close],
  );

  return { openMenuItemId, menuPosition, toggle, close, button: () => opener.current };
}
