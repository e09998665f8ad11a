// F5 and Ctrl+R in the desktop window: the shown page loads its data from the service again, as
// a reader expects, instead of the whole page starting over (which would drop what is open and
// typed). Each page that loads data listens.
import { signal } from "./signal";

export const dataReloads = signal();

/** Whether a key press asks to load the data again: F5, or Ctrl+R (Cmd+R on a Mac keyboard). */
export function isReloadKey(event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }): boolean {
  if (event.altKey) return false;
  if (event.key === "F5") return !event.ctrlKey && !event.metaKey;
  return (event.ctrlKey || event.metaKey) && !event.shiftKey && event.key.toLowerCase() === "r";
}
