// The feed list as a sequence of chunks of rows. A chunk is drawn once and then left alone: a
// longer list adds chunks, and a refreshed list keeps the chunks whose rows it still holds in the
// same order, so that only chunks with changed rows are drawn again.

/** Rows per chunk made for new items. */
export const CHUNK_ROWS = 25;

export interface Chunk {
  /** Stable while the chunk holds the same run of rows; the React key. */
  id: number;
  /** Row keys, in list order. */
  keys: string[];
  /** Index of the chunk's first row in the list. */
  start: number;
}

let lastId = 0;

/**
 * Cuts a list (given by its row keys) into chunks, reusing the ids of `previous` for runs of rows
 * that it held together. New rows form new chunks of at most `size` rows (`firstSize` for the
 * list's first chunk, which is drawn with the page), except that new rows between two rows of one
 * old chunk join it: the rows after them keep their chunk, so they are not drawn anew (a row
 * drawn anew would lose the keyboard focus). A run of an old chunk that a row of another old chunk
 * interrupts continues in a new chunk.
 */
export function planChunks(keys: readonly string[], previous: readonly Chunk[] = [], size = CHUNK_ROWS, firstSize = size): Chunk[] {
  const owner = new Map<string, number>();
  for (const chunk of previous) for (const key of chunk.keys) owner.set(key, chunk.id);
  // The chunk of the next old row at or after each position.
  const nextOwner = new Array<number | undefined>(keys.length);
  for (let i = keys.length - 1, following: number | undefined; i >= 0; i--) nextOwner[i] = following = owner.get(keys[i]) ?? following;
  const used = new Set<number>();
  const chunks: Chunk[] = [];
  let current: Chunk | null = null;
  let currentOwner: number | undefined;
  keys.forEach((key, index) => {
    const from = owner.get(key);
    const continues =
      current !== null &&
      (from !== undefined
        ? currentOwner === from
        : currentOwner !== undefined
          ? nextOwner[index] === currentOwner
          : current.keys.length < (chunks.length === 1 ? firstSize : size));
    if (current !== null && continues) {
      current.keys.push(key);
      return;
    }
    const id = from !== undefined && !used.has(from) ? from : ++lastId;
    used.add(id);
    current = { id, keys: [key], start: index };
    currentOwner = from;
    chunks.push(current);
  });
  return chunks;
}
