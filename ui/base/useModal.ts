import { useEffect, useRef, type RefObject } from "react";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(container: HTMLElement): HTMLElement[] {
  // Controls that are not drawn (display: none) take no focus.
  const drawn = (el: HTMLElement) => (typeof el.checkVisibility === "function" ? el.checkVisibility() : true);
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest("[inert]") && drawn(el));
}

/**
 * Makes the element a modal while `isOpen`: the focus moves into it, Tab and Shift+Tab stay inside,
 * Escape calls `onClose`, everything beside it (the body's other children, or `background`) is
 * inert, and on closing the focus goes back to where it was.
 */
export function useModal(
  ref: RefObject<HTMLElement | null>,
  isOpen: boolean,
  onClose: () => void,
  background?: () => HTMLElement[],
) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const dialog = ref.current;
    if (!isOpen || !dialog) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const behind = background
      ? background()
      : [...document.body.children].filter((el): el is HTMLElement => el instanceof HTMLElement && !el.contains(dialog));
    const madeInert = behind.filter((el) => !el.hasAttribute("inert"));
    for (const el of madeInert) el.setAttribute("inert", "");
    (focusables(dialog)[0] ?? dialog).focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        close.current();
        return;
      }
      if (event.key !== "Tab") return;
      const items = focusables(dialog);
      if (items.length === 0) {
        event.preventDefault();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const inside = dialog.contains(document.activeElement);
      if (event.shiftKey && (!inside || document.activeElement === first)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("keydown", onKeyDown, true);
      for (const el of madeInert) el.removeAttribute("inert");
      if (opener?.isConnected) opener.focus();
    };
    // `background` is read once per opening, so it is no dependency.
  }, [isOpen, ref]);
}
