/** Leaves the UI for another address (Google's page, or the desktop application's deep link). */
export function leavePage(url: string): void {
  window.location.assign(url);
}
