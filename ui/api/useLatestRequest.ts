// Requests that a newer one supersedes: a page asks again (another id, a refresh) before the
// answer to its last request has come, and only the newest answer may change what it shows.
import { useEffect, useMemo, useRef } from "react";

export interface LatestRequest {
  /**
   * Starts a new request, superseding every earlier one; the result tells whether this request
   * is still the newest (no later `begin` or `cancel`, and the component still mounted).
   */
  begin: () => () => boolean;
  /** Supersedes every request begun so far, without starting another. */
  cancel: () => void;
  /** A promise that settles as `promise` does, but only while it is the newest; else never. */
  run: <T>(promise: Promise<T>) => Promise<T>;
}

/** One line of requests per caller, of which only the newest answer counts. */
export function useLatestRequest(): LatestRequest {
  const generation = useRef(0);
  useEffect(() => {
    const current = generation;
    return () => {
      current.current++;
    };
  }, []);
  return useMemo<LatestRequest>(() => {
    const begin = () => {
      const mine = ++generation.current;
      return () => generation.current === mine;
    };
    return {
      begin,
      cancel: () => void generation.current++,
      run: <T,>(promise: Promise<T>) => {
        const isNewest = begin();
        return new Promise<T>((resolve, reject) => {
          promise.then(
            (value) => isNewest() && resolve(value),
            (error: unknown) => isNewest() && reject(error),
          );
        });
      },
    };
  }, []);
}
