import { render } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import { vi } from "vitest";
import { AppFrame } from "../frame/AppFrame";
import { preloadAllPages } from "../frame/PageRoutes";

export { json, recordFetch as stubService, type RecordedRequest as Exchange } from "./fetchHarness";

// Each page is a script loaded on demand; the window loads the route's page before it draws, so
// the tests start with every page loaded (transforming a page here may take longer than a find waits).
await preloadAllPages();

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
