// The keys of an open menu (role "menu" with "menuitem" entries): Up and Down move through the
// entries, wrapping, Home and End go to the first and last; Escape and Tab close it.
import type { KeyboardEvent } from "react";

export interface MenuKeyOptions {
  /** Closes the menu; with "tab" the Tab key then moves on as usual unless `holdTab` is set. */
  close: (how: "escape" | "tab") => void;
  /** Tab only closes the menu (the owner puts the focus back), instead of moving on. */
  holdTab?: boolean;
}

export function onMenuKeyDown(event: KeyboardEvent<HTMLElement>, { close, holdTab = false }: MenuKeyOptions): void {
  const entries = [...event.currentTarget.querySelectorAll<HTMLElement>("[role=menuitem]")];
  const at = entries.indexOf(document.activeElement as HTMLElement);
  const focus = (index: number) => entries[(index + entries.length) % entries.length]?.focus();
  switch (event.key) {
    case "ArrowDown":
      focus(at + 1);
      break;
    case "ArrowUp":
      focus(at < 0 ? -1 : at - 1);
      break;
    case "Home":
      focus(0);
      break;
    case "End":
      focus(entries.length - 1);
      break;
    case "Escape":
      close("escape");
      break;
    case "Tab":
      close("tab");
      if (!holdTab) return;
      break;
    default:
      return;
  }
  event.preventDefault();
}
