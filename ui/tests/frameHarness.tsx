import { render } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import { vi } from "vitest";
import { AppFrame } from "../frame/AppFrame";

export interface Exchange {
  path: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

/** Stubs fetch with a handler per path; records every request. */
export function stubService(handler: (path: string, init: RequestInit) => Response | Promise<Response>) {
  const requests: Exchange[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (path: string, init: RequestInit = {}) => {
      requests.push({
        path,
        method: init.method ?? "GET",
        headers: (init.headers ?? {}) as Record<string, string>,
        body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
      });
      return handler(path, init);
    }),
  );
  return requests;
}

export const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

let currentPath = "";
function LocationProbe() {
  const location = useLocation();
  currentPath = location.pathname + location.search;
  return null;
}

/** Renders the whole frame at a location; `path()` tells where the router is now. */
export function renderFrame(at: string) {
  const view = render(
    <MemoryRouter initialEntries={[at]}>
      <LocationProbe />
      <AppFrame />
    </MemoryRouter>,
  );
  return { ...view, path: () => currentPath };
}

/** Every console line written during a test, joined, to check that no secret reaches it. */
export function captureConsole() {
  const lines: string[] = [];
  const keep =
    (_kind: string) =>
    (...args: unknown[]) =>
      lines.push(args.map((a) => (a instanceof Error ? a.message : typeof a === "string" ? a : JSON.stringify(a))).join(" "));
  vi.spyOn(console, "log").mockImplementation(keep("log"));
  vi.spyOn(console, "error").mockImplementation(keep("error"));
  return lines;
}
