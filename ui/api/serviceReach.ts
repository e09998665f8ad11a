// Whether the service can be reached. A request that gets no answer (a network failure, or a
// gateway saying the service did not answer) makes it doubtful: a probe asks at once, and when
// that gets no answer either the service is unreachable until a probe (backing off up to a
// minute, and at once when the browser says it is online again) or any other request is answered.
// Any answer counts, an error answer too: only an answer that never came is "unreachable".
import { useSyncExternalStore } from "react";
import { readStoredToken } from "./tokenStorage";

/** Gateway answers that mean the service behind it did not answer. */
export const GATEWAY_STATUSES: ReadonlySet<number> = new Set([502, 503, 504]);

const FIRST_DELAY_MS = 1_000;
export const LONGEST_DELAY_MS = 60_000;

let reachable = true;
let probing: Promise<void> | null = null;
let delay = FIRST_DELAY_MS;
let timer: ReturnType<typeof setTimeout> | null = null;
const listeners = new Set<(reachable: boolean) => void>();

function settle(now: boolean): void {
  if (now && timer !== null) {
    clearTimeout(timer);
    timer = null;
  }
  if (now) delay = FIRST_DELAY_MS;
  if (reachable === now) return;
  reachable = now;
  for (const listener of [...listeners]) listener(now);
}

/** Asks the service for the signed-in user (any answer will do) and settles the state by it. */
async function probe(): Promise<void> {
  let answered: boolean;
  try {
    const token = readStoredToken();
    const response = await fetch("/api/users/me", token ? { headers: { Authorization: `Bearer ${token}` } } : {});
    answered = !GATEWAY_STATUSES.has(response.status);
  } catch {
    answered = false;
  }
  settle(answered);
  if (!answered && timer === null) {
    timer = setTimeout(() => {
      timer = null;
      void probeNow();
    }, delay);
    delay = Math.min(delay * 2, LONGEST_DELAY_MS);
  }
}

/** Probes now unless a probe is under way; resolves when it has settled. */
export function probeNow(): Promise<void> {
  if (timer !== null) {
    clearTimeout(timer);
    timer = null;
  }
  probing ??= probe().finally(() => {
    probing = null;
  });
  return probing;
}

export function isServiceReachable(): boolean {
  return reachable;
}

/** Calls `listener` when the service becomes unreachable or reachable again; returns the unsubscription. */
export function onServiceReach(listener: (reachable: boolean) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** A request got an answer from the service. */
export function noteAnswered(): void {
  settle(true);
}

/** A request got no answer: the service may be unreachable, which a probe decides. */
export function noteUnanswered(): void {
  if (reachable || timer === null) void probeNow();
}

/** Whether an outcome of `fetch` (a response or what it threw) came from the service. */
export function noteOutcome(outcome: Response | unknown): void {
  if (outcome instanceof Response && !GATEWAY_STATUSES.has(outcome.status)) noteAnswered();
  else noteUnanswered();
}

if (typeof window !== "undefined") window.addEventListener("online", () => void (reachable ? undefined : probeNow()));

export function useServiceReachable(): boolean {
  return useSyncExternalStore(
    (changed) => onServiceReach(changed),
    isServiceReachable,
    () => true,
  );
}

/** Tests: back to a reachable service with no probe pending. */
export function resetServiceReach(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  probing = null;
  delay = FIRST_DELAY_MS;
  reachable = true;
}
