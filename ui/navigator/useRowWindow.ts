// Which rows of a long tree are drawn: those in view and a margin on each side, following the
// area the tree scrolls in without drawing again while the rows in view stay inside the margin.
import { type RefObject, useCallback, useLayoutEffect, useRef, useState } from "react";
import { ROW_HEIGHT } from "./treeRows";

/** Rows drawn beyond the visible ones on each side, and the rows drawn before the first layout. */
const OVERSCAN = 12;
const ROWS_WITHOUT_LAYOUT = 200;

/** Row indexes from `start` up to `end` (excluded). */
interface RowWindow {
  start: number;
  end: number;
}

/**
 * The area the tree scrolls in: the nearest ancestor marked `data-scroll-area` (found without
 * computing styles), else the nearest one that scrolls.
 */
function scrollArea(element: HTMLElement | null): HTMLElement | null {
  const marked = element?.parentElement?.closest<HTMLElement>("[data-scroll-area]");
  if (marked) return marked;
  for (let node = element?.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll") return node;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

/** The rows to draw for the tree in `box`, and a way to scroll a row into view. */
export function useRowWindow(box: RefObject<HTMLElement | null>) {
  // The rows drawn: those in view and OVERSCAN more on each side (indexes, end excluded, not yet
  // cut to the rows there are), as the last scroll event left them. A scroll draws again only when
  // the part in view leaves the rows drawn, so most scroll events draw nothing. Before the
  // scrolling area is measured, a window's height is a close guess for the first draw.
  const [guess, setDrawn] = useState<RowWindow>(() => ({
    start: 0,
    end: Math.ceil((typeof window === "undefined" ? 0 : window.innerHeight) / ROW_HEIGHT) + OVERSCAN,
  }));
  const wanted = useRef<RowWindow | null>(null);
  const drawn = wanted.current ?? guess;
  const drawnNow = useRef(drawn);
  useLayoutEffect(() => {
    drawnNow.current = drawn;
  });
  // The scrolling area and where the tree starts inside it (what lies above it can change height).
  const area = useRef<{ scroller: HTMLElement; margin: number } | null>(null);
  useLayoutEffect(() => {
    const scroller = scrollArea(box.current);
    if (!scroller) return;
    const follow = () => {
      const at = area.current;
      if (!at) return;
      const height = at.scroller.clientHeight;
      const old = drawnNow.current;
      // An area without layout (hidden, or a document without layout) gets the first rows.
      if (height === 0) {
        wanted.current = { start: 0, end: ROWS_WITHOUT_LAYOUT };
        if (old.start !== 0 || old.end !== ROWS_WITHOUT_LAYOUT) setDrawn(wanted.current);
        return;
      }
      const top = at.scroller.scrollTop - at.margin;
      const first = Math.floor(top / ROW_HEIGHT);
      const last = Math.ceil((top + height) / ROW_HEIGHT);
      wanted.current = { start: first - OVERSCAN, end: last + OVERSCAN };
      if (old.start > first || old.end < last) setDrawn(wanted.current);
    };
    // Measured in the layout that draws the first rows anyway; a window that already holds the
    // rows in view draws nothing again.
    const measure = () => {
      const margin = box.current ? box.current.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop : 0;
      area.current = { scroller, margin };
      follow();
    };
    measure();
    scroller.addEventListener("scroll", follow, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", follow);
      observer?.disconnect();
      area.current = null;
    };
  }, []);
  /** Scrolls the least that brings row `index` whole into view. */
  const scrollToRow = useCallback((index: number) => {
    const at = area.current;
    if (!at) return;
    const { scroller } = at;
    const top = at.margin + index * ROW_HEIGHT;
    if (top < scroller.scrollTop) scroller.scrollTop = top;
    else if (top + ROW_HEIGHT > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = top + ROW_HEIGHT - scroller.clientHeight;
  }, []);

  return { drawn, scrollToRow };
}

/**
 * The indexes to draw: the window cut to the `total` rows there are, with the `extra` rows (the
 * focused one, an open field) that stay in the document while scrolled away; in order.
 */
export function drawnRows(drawn: RowWindow, total: number, extra: readonly number[]): number[] {
  const rows: number[] = [];
  for (let i = Math.max(0, drawn.start), end = Math.min(total, drawn.end); i < end; i++) rows.push(i);
  for (const index of extra) {
    if (index >= 0 && index < total && (index < drawn.start || index >= drawn.end) && !rows.includes(index)) rows.push(index);
  }
  return rows.sort((a, b) => a - b);
}
