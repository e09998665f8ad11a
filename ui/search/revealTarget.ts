// After the search palette opens a text result, its topic's page is drawn and the result is shown
// there: the feed item's row or the conversation's message is scrolled to the middle, focused and
// marked for a few seconds (the summary is scrolled to). A long feed draws its rows in steps, so
// the row is waited for; the user's own focus, put elsewhere meanwhile, is never taken away.

/** The longest a page and its row are waited for. */
const WAIT_MS = 30_000;
/** How long the shown result stays marked. */
const MARK_MS = 4_000;
export const HIT_CLASS = "search-hit";

export interface RevealTarget {
  kind: "news" | "summary" | "message";
  key: string;
}

let pending: (() => void) | null = null;

const contentColumn = () => document.getElementById("content");

function find(content: HTMLElement, target: RevealTarget): HTMLElement | null {
  if (target.kind === "summary") return content.querySelector<HTMLElement>('section[aria-labelledby="summary-caption"]');
  const selector =
    target.kind === "news" ? `.feed-item[data-key="${CSS.escape(target.key)}"]` : `[data-message-id="${CSS.escape(target.key)}"]`;
  return content.querySelector<HTMLElement>(selector);
}

function show(element: HTMLElement) {
  element.scrollIntoView({ block: "center" });
  if (!element.hasAttribute("tabindex")) element.tabIndex = -1;
  element.focus({ preventScroll: true });
  element.classList.add(HIT_CLASS);
  setTimeout(() => element.classList.remove(HIT_CLASS), MARK_MS);
}

/**
 * Call right after asking the router for the topic's page at `path`; `samePage` when that page
 * is shown already. The page's heading takes the focus as soon as it is drawn, then the result once its
 * row is there.
 */
export function revealTarget(target: RevealTarget, path: string, samePage: boolean): void {
  pending?.();
  const content = contentColumn();
  const oldHeading = samePage ? null : (content?.querySelector("h1") ?? null);
  // The page before may keep its heading element and change only its text.
  const oldText = oldHeading?.textContent ?? null;
  let observer: MutationObserver | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let done = false;
  /** Where this jump put the focus last. */
  let ours: Element | null = null;
  const stop = () => {
    done = true;
    observer?.disconnect();
    if (timer !== null) clearTimeout(timer);
    if (pending === stop) pending = null;
  };
  pending = stop;
  if (!content) return;
  const userMoved = () => {
    const active = document.activeElement;
    return active !== null && active !== document.body && active !== content && active !== ours;
  };
  /** True once done: shown, or the user has put the focus elsewhere. */
  const attempt = () => {
    if (userMoved()) return true;
    if (location.pathname !== path) return false;
    const heading = content.querySelector<HTMLElement>("h1");
    // The page before is still there: its rows are not this topic's.
    if (!heading || (heading === oldHeading && heading.textContent === oldText)) return false;
    const element = find(content, target);
    if (element) {
      show(element);
      return true;
    }
    if (ours !== heading) {
      if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
      heading.focus();
      ours = heading;
    }
    return false;
  };
  timer = setTimeout(() => {
    timer = null;
    content.focus({ preventScroll: true });
    if (attempt()) return stop();
    observer = new MutationObserver(() => {
      if (!done && attempt()) stop();
    });
    observer.observe(content, { childList: true, subtree: true });
    timer = setTimeout(stop, WAIT_MS);
  }, 0);
}
