// Reading the feed by keyboard: the rows are one Tab stop (a roving tabindex), j/k and the arrow
// keys move between the shown rows, o or Enter opens the focused row's article, u toggles the
// Unread filter, m marks the focused row seen or not, ? lists the shortcuts. A row's links are no Tab stops: Right arrow goes from the row to its links and on
// along them, Left arrow (or Escape) back towards the row, so Tab leaves the feed at once. The
// single-character keys work only while the focus is in the feed, and only while the user's
// setting leaves them on. A row drawn anew while it has the focus (live items arriving) hands the
// focus to its successor with the same key, so the focus never falls to the page.
import { useCallback, useEffect, useLayoutEffect, useRef, type FocusEvent, type KeyboardEvent, type RefObject } from "react";
import { showShortcuts, singleKeyShortcutsOn } from "../base/shortcuts";
import { openExternal } from "../shell/desktopShell";

const ROW = "article.feed-item";
const shownRows = (list: HTMLElement) => [...list.querySelectorAll<HTMLElement>(`${ROW}:not([hidden])`)];

const STOP = `${ROW}[tabindex="0"]`;

/**
 * Makes `row` the feed's one Tab stop, in place of `stop` (the one there is). Only this sets a
 * row's tab index to 0, so one look finds the stop, never a walk over every row of a long feed.
 */
function makeStop(list: HTMLElement, row: HTMLElement, stop = list.querySelector<HTMLElement>(STOP)) {
  if (stop && stop !== row) stop.tabIndex = -1;
  row.tabIndex = 0;
}

/** Keeps one shown row as the Tab stop: the one that was, or the first shown. */
export function keepStop(list: HTMLElement | null) {
  if (!list) return;
  const stop = list.querySelector<HTMLElement>(STOP);
  if (stop && !stop.hidden) return;
  const first = list.querySelector<HTMLElement>(`${ROW}:not([hidden])`);
  if (first) makeStop(list, first, stop);
}

/** What a key does in the feed, or null when the feed leaves it alone. */
export function feedKeyAction(event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }, singleKeys: boolean, onRow: boolean) {
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  switch (event.key) {
    case "ArrowDown":
      return "next";
    case "ArrowUp":
      return "previous";
    case "Home":
      return "first";
    case "End":
      return "last";
    // On a link inside a row, Enter follows that link.
    case "Enter":
      return onRow ? "open" : null;
    case "ArrowRight":
      return onRow ? "links" : "nextLink";
    case "ArrowLeft":
      return onRow ? null : "previousLink";
    case "Escape":
      return onRow ? null : "row";
  }
  if (!singleKeys) return null;
  switch (event.key) {
    case "j":
      return "next";
    case "k":
      return "previous";
    case "o":
      return "open";
    case "u":
      return "unread";
    case "m":
      return onRow ? "mark" : null;
    case "?":
      return "shortcuts";
  }
  return null;
}

/** A row's links, and the button that opens its story's other sites: what the arrow keys walk. */
const linksOf = (row: HTMLElement) => [...row.querySelectorAll<HTMLElement>("a[href], button.feed-item__more")];

/** What the feed's own keys do beyond moving: u toggles the Unread filter, m marks the focused row. */
export interface FeedKeyActions {
  onUnread?: () => void;
  onMark?: (rowKey: string) => void;
}

export function useFeedKeys(list: RefObject<HTMLElement | null>, actions: FeedKeyActions = {}) {
  const actionsRef = useRef(actions);
  actionsRef.current = actions;
  // After every draw: rows come in steps and filters hide them.
  useEffect(() => keepStop(list.current));

  // The row that has the focus (or holds the focused link), while the focus is in the feed.
  const focused = useRef<{ key: string; element: HTMLElement } | null>(null);
  useLayoutEffect(() => {
    const feed = list.current;
    const was = focused.current;
    if (!feed || !was || was.element.isConnected) return;
    focused.current = null;
    // Taken away while focused: the focus went to the page, not somewhere the user put it.
    if (document.activeElement !== null && document.activeElement !== document.body) return;
    const row = [...feed.querySelectorAll<HTMLElement>(`${ROW}:not([hidden])`)].find((r) => r.dataset.key === was.key);
    if (!row) return;
    makeStop(feed, row);
    row.focus({ preventScroll: true });
  });

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLElement>) => {
      const feed = list.current;
      const target = event.target as HTMLElement;
      const row = target.closest<HTMLElement>(ROW);
      if (!feed || !row) return;
      const action = feedKeyAction(event, singleKeyShortcutsOn(), target === row);
      if (!action) return;
      if ((action === "unread" && !actionsRef.current.onUnread) || (action === "mark" && !actionsRef.current.onMark)) return;
      event.preventDefault();
      if (action === "shortcuts") return showShortcuts();
      if (action === "unread") return actionsRef.current.onUnread?.();
      if (action === "mark") {
        if (row.dataset.key !== undefined) actionsRef.current.onMark?.(row.dataset.key);
        return;
      }
      if (action === "links" || action === "nextLink" || action === "previousLink" || action === "row") {
        const links = linksOf(row);
        const at = links.indexOf(target);
        const to = action === "links" ? links[0] : action === "nextLink" ? links[Math.min(at + 1, links.length - 1)] : action === "previousLink" && at > 0 ? links[at - 1] : row;
        to?.focus();
        return;
      }
      if (action === "open") {
        const href = row.querySelector<HTMLAnchorElement>(".feed-item__title a")?.href;
        if (href) openExternal(href).catch((error) => console.error("Failed to open the article:", error));
        return;
      }
      const rows = shownRows(feed);
      const at = rows.indexOf(row);
      const next = action === "first" ? 0 : action === "last" ? rows.length - 1 : Math.max(0, Math.min(rows.length - 1, at + (action === "next" ? 1 : -1)));
      const to = rows[next];
      if (to) {
        makeStop(feed, to);
        to.focus();
      }
    },
    [list],
  );

  const onFocus = useCallback(
    (event: FocusEvent<HTMLElement>) => {
      const row = (event.target as HTMLElement).closest<HTMLElement>(ROW);
      if (!row || !list.current) return;
      makeStop(list.current, row);
      if (row.dataset.key !== undefined) focused.current = { key: row.dataset.key, element: row };
    },
    [list],
  );

  const onBlur = useCallback(
    (event: FocusEvent<HTMLElement>) => {
      const to = event.relatedTarget as Node | null;
      if (to && list.current?.contains(to)) return;
      const was = focused.current;
      // A row taken out of the document keeps its claim until the draw that took it is done.
      queueMicrotask(() => {
        if (focused.current === was && was?.element.isConnected) focused.current = null;
      });
      if (to) focused.current = null;
    },
    [list],
  );

  /** The key of the row that has the keyboard focus (or holds the focused link), if any. */
  const focusedKey = useCallback(() => focused.current?.key ?? null, []);

  return { onKeyDown, onFocus, onBlur, focusedKey };
}
