// A new feed filter reaches the chunks of a long list in steps, first chunk first, so that no
// single task shows or hides every row. While it travels, the chunks it has not reached yet keep
// what they showed before; a newer filter that starts on the way simply travels over the older.

/** The row keys a filter shows, or null for every row. */
export type Visible = ReadonlySet<string> | null;

/** An older filter, still shown by the chunks below `upTo` that a newer one has not reached. */
export interface Layer {
  visible: Visible;
  upTo: number;
}

/** A filter on its way: the chunks below `upTo` show it, the others the first `earlier` layer that covers them. */
export interface Refilter {
  upTo: number;
  /** Newest first; the last one covers every chunk. */
  earlier: readonly Layer[];
}

export const shows = (visible: Visible, key: string) => visible === null || visible.has(key);

/**
 * Starts a new filter over what the list shows now: `shown` on every chunk when no change was
 * under way, else the change under way, frozen where it had come to.
 */
export function startRefilter(under: Refilter | null, shown: Visible, firstStep: number): Refilter {
  const earlier: Layer[] = under ? [{ visible: shown, upTo: under.upTo }, ...under.earlier] : [{ visible: shown, upTo: Infinity }];
  return prune({ upTo: firstStep, earlier });
}

/** The filter moved `step` chunks further. */
export function advanceRefilter(refilter: Refilter, step: number): Refilter {
  return prune({ upTo: refilter.upTo + step, earlier: refilter.earlier });
}

/** What chunk `index` shows: `target` (the newest filter) once it has been reached. */
export function visibleAt(refilter: Refilter | null, target: Visible, index: number): Visible {
  if (refilter === null || index < refilter.upTo) return target;
  for (const layer of refilter.earlier) if (index < layer.upTo) return layer.visible;
  return target;
}

/** Drops the layers that the newest filter has passed entirely. */
function prune(refilter: Refilter): Refilter {
  const earlier = refilter.earlier.filter((layer) => layer.upTo > refilter.upTo);
  return earlier.length === refilter.earlier.length ? refilter : { upTo: refilter.upTo, earlier };
}
