// The one point where what is held for a signed-in user is dropped: the session calls
// `resetSession` when the user signs out or another user signs in, and every module-level cache
// of a user's data subscribes here. Components follow the session's `sessionEpoch` instead.

const resets = new Set<() => void>();

/** Runs `drop` at every reset; returns the unsubscription. */
export function onSessionReset(drop: () => void): () => void {
  resets.add(drop);
  return () => resets.delete(drop);
}

export function resetSession(): void {
  for (const drop of [...resets]) drop();
}
