// When the answers that the screens show were loaded: each part that shows service data (the
// tree, the page) says when its answer was loaded (stored or fetched); the offline line names the
// oldest of them.
import { useEffect, useSyncExternalStore } from "react";

const shown = new Map<string, number>();
const listeners = new Set<() => void>();
let oldest: number | null = null;

function changed(): void {
  oldest = shown.size === 0 ? null : Math.min(...shown.values());
  for (const listener of [...listeners]) listener();
}

/** While mounted, `part` shows an answer loaded at `loadedAt` (ms since the epoch; 0: not known; null: none). */
export function useShownAnswer(part: string, loadedAt: number | null): void {
  useEffect(() => {
    if (loadedAt === null) return;
    shown.set(part, loadedAt);
    changed();
    return () => {
      if (shown.get(part) !== loadedAt) return;
      shown.delete(part);
      changed();
    };
  }, [part, loadedAt]);
}

/** When the oldest answer shown was loaded; null when nothing from the service is shown. */
export function useOldestShownAnswer(): number | null {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => oldest,
    () => null,
  );
}
