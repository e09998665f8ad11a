// Reading the feed by keyboard: the rows are one Tab stop (a roving tabindex), j/k and the arrow
// keys move between the shown rows, o or Enter opens the focused row's article, ? lists the
// shortcuts. The single-character keys work only while the focus is in the feed, and only while
// the user's setting leaves them on.
import { useCallback, useEffect, type FocusEvent, type KeyboardEvent, type RefObject } from "react";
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
  }
  if (!singleKeys) return null;
  switch (event.key) {
    case "j":
      return "next";
    case "k":
      return "previous";
    case "o":
      return "open";
    case "?":
      return "shortcuts";
  }
  return null;
}

export function useFeedKeys(list: RefObject<HTMLElement | null>) {
  // After every draw: rows come in steps and filters hide them.
  useEffect(() => keepStop(list.current));

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLElement>) => {
      const feed = list.current;
      const target = event.target as HTMLElement;
      const row = target.closest<HTMLElement>(ROW);
      if (!feed || !row) return;
      const action = feedKeyAction(event, singleKeyShortcutsOn(), target === row);
      if (!action) return;
      event.preventDefault();
      if (action === "shortcuts") return showShortcuts();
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
      if (row && list.current) makeStop(list.current, row);
    },
    [list],
  );

  return { onKeyDown, onFocus };
}
