import { vi } from "vitest";

type Callback = (value: unknown) => void;

/** A stand-in for the bridge that the desktop shell injects into its pages. */
export function installFakeShell(handlers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const callbacks = new Map<number, Callback>();
  let nextId = 1;
  const calls: Array<[string, Record<string, unknown> | undefined]> = [];
  const internals = {
    invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args]);
      const handler = handlers[cmd];
      if (!handler) throw `command ${cmd} not allowed`;
      return handler(args ?? {});
    }),
    transformCallback: vi.fn((fn: Callback) => {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    }),
    unregisterCallback: vi.fn((id: number) => callbacks.delete(id)),
  };
  const eventInternals = { unregisterListener: vi.fn() };
  window.isKestrane = true;
  window.__KESTRANE_INTERNALS__ = internals;
  window.__KESTRANE_EVENT_INTERNALS__ = eventInternals;
  /** Delivers an event to every live listener of it. */
  const emit = (event: string, payload: unknown) => {
    for (const [cmd, args] of calls) {
      if (cmd !== "plugin:event|listen" || args?.event !== event) continue;
      callbacks.get(args.handler as number)?.({ event, id: 1, payload });
    }
  };
  return { internals, eventInternals, callbacks, calls, emit };
}


export function removeFakeShell() {
  delete window.isKestrane;
  delete window.__KESTRANE_INTERNALS__;
  delete window.__KESTRANE_EVENT_INTERNALS__;
}
