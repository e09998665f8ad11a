// The document title: the page's own title, led by the unread count when there is one
// ("(3) Kestrane - AI News Agent").

let pageTitle: string | null = null;
let count = 0;

const COUNT_PREFIX = /^\(\d+\+?\) /;

function apply(): void {
  const title = pageTitle ?? document.title.replace(COUNT_PREFIX, "");
  document.title = count > 0 ? `(${count > 999 ? "999+" : count}) ${title}` : title;
}

/** Sets the page's title, keeping the count in front of it. */
export function setDocumentTitle(title: string): void {
  pageTitle = title;
  apply();
}

/** Sets the count shown in front of the title; 0 shows none. */
export function setTitleCount(unread: number): void {
  if (unread === count) return;
  count = unread;
  apply();
}
