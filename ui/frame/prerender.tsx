// Entry of the build-time renderer: each route's document in its signed-out, nothing-loaded state.
import { StrictMode } from "react";
import { renderToString } from "react-dom/server";
import { StaticRouter } from "react-router";
import { AppFrame } from "./AppFrame";
import { pageSource, preloadAllPages } from "./PageRoutes";
import { NOT_FOUND_ROUTE, ROUTE_TABLE, UNTITLED_DOCUMENT_TITLE, type RouteInfo } from "../base/routeTable";

/** Each route's document, with the title its head carries. */
export const documents: Array<RouteInfo & { documentTitle: string }> = [...ROUTE_TABLE, NOT_FOUND_ROUTE].map((route) => ({
  ...route,
  documentTitle: route.title ?? UNTITLED_DOCUMENT_TITLE,
}));

export { pageSource };

/** Resolves once every page can be drawn (pages are scripts of their own); wait for it before rendering. */
export const ready = preloadAllPages();

export function renderDocument(route: RouteInfo): string {
  return renderToString(
    <StrictMode>
      <StaticRouter location={route.pattern}>
        <AppFrame />
      </StaticRouter>
    </StrictMode>,
  );
}
