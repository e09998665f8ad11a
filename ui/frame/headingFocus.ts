// After a jump from the search palette the keyboard focus goes to the new page's main heading as
// soon as the page draws it (a topic's heading comes with its answer), never back to the control
// that opened the palette.

/** The longest a page is waited for. */
const WAIT_MS = 15_000;

let pending: (() => void) | null = null;

const contentColumn = () => document.getElementById("content");
const heading = () => contentColumn()?.querySelector<HTMLElement>("h1") ?? null;

function focusHeading(element: HTMLElement) {
  if (!element.hasAttribute("tabindex")) element.tabIndex = -1;
  element.focus();
}

/**
 * Call right after asking the router for the new page; `samePage` when the jump leads to the page
 * already shown, whose heading stays.
 */
export function focusPageHeading(samePage: boolean): void {
  pending?.();
  const old = samePage ? null : heading();
  let observer: MutationObserver | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const stop = () => {
    observer?.disconnect();
    if (timer !== null) clearTimeout(timer);
    if (pending === stop) pending = null;
  };
  pending = stop;
  const content = contentColumn();
  /** True once done: the heading has the focus, or the user has put it elsewhere. */
  const attempt = () => {
    const active = document.activeElement;
    if (active && active !== document.body && active !== content) return true;
    const found = heading();
    if (!found || found === old || !found.isConnected) return false;
    focusHeading(found);
    return true;
  };
  // After the palette's closing has put the focus back on its opener: the content column holds it
  // until the heading is drawn.
  timer = setTimeout(() => {
    timer = null;
    content?.focus({ preventScroll: true });
    if (attempt() || !content) return stop();
    observer = new MutationObserver(() => {
      if (attempt()) stop();
    });
    observer.observe(content, { childList: true, subtree: true });
    timer = setTimeout(stop, WAIT_MS);
  }, 0);
}
