// Parts of the UI loaded on demand: each route's page and the dialogs are scripts of their own,
// fetched when first needed (a route's prerendered document preloads its page), so that the frame
// and the Library tree start with the least script to evaluate.
import { createElement, use, type ComponentType, type ReactElement } from "react";

export interface LazyComponent<P extends object> {
  (props: P): ReactElement;
  /** Loads the component's script (again, after a failed load); resolves once it draws without waiting. */
  preload(): Promise<void>;
}

/** The failed loads, each forgotten by its function so that the next draw tries again. */
const failedLoads = new Set<() => void>();

/**
 * Lets the components whose script failed to load try again at their next draw. The page's error
 * boundary calls it once it shows the error, so that a failure is shown (not retried at once in a
 * loop) and the next visit to the page loads it afresh.
 */
export function retryFailedLoads(): void {
  for (const forget of [...failedLoads]) forget();
}

/**
 * A component whose module is imported on first use (inside a Suspense boundary). Once loaded, it
 * draws like the component itself, without suspending, also while taking over a prerendered
 * document. A failed load is thrown to the error boundary at every draw until `retryFailedLoads`
 * or `preload` is called.
 */
export function lazyComponent<P extends object>(load: () => Promise<ComponentType<P>>): LazyComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const forget = () => {
    pending = null;
    failedLoads.delete(forget);
  };
  const start = () =>
    (pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        failedLoads.add(forget);
        throw error;
      },
    ));
  function Lazy(props: P): ReactElement {
    return createElement(loaded ?? use(start()), props);
  }
  Lazy.preload = () => {
    if (failedLoads.has(forget)) forget();
    return start().then(() => undefined);
  };
  return Lazy;
}
