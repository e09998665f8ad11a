// A notice from one part of the page to the parts that listen, through a module that both import
// (so the import rules see who hears whom), instead of an event on the window.

export interface Signal<T> {
  emit: (value: T) => void;
  /** Calls `listener` at each emission until the returned function is called. */
  subscribe: (listener: (value: T) => void) => () => void;
}

export function signal<T = void>(): Signal<T> {
  const listeners = new Set<(value: T) => void>();
  return {
    emit: (value) => {
      for (const listener of [...listeners]) listener(value);
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
