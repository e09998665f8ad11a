import { matchPath } from "react-router";

export interface RouteInfo {
  /** The route pattern as the rest of the UI names it, e.g. "/topic/[id]". */
  pattern: string;
  /** The same pattern in React Router's notation. */
  path: string;
  /** The prerendered document that serves this route. */
  document: string;
  /** Document title; absent when the page sets none of its own. */
  title?: string;
}

/** A topic id as routes carry it: decimal digits only. */
export const isTopicId = (id: string) => /^[0-9]+$/.test(id);

/** The page of topic `id` (a route id, as the service gives it). */
export const topicHref = (id: string | number) => `/topic/${id}`;

/** The product's own title: the home page's, a topic page's, and that of pages without one. */
export const HOME_TITLE = "Kestrane - AI News Agent";

export const ROUTE_TABLE: RouteInfo[] = [
  { pattern: "/", path: "/", document: "index.html", title: HOME_TITLE },
  { pattern: "/topic/[id]", path: "/topic/:id", document: "topic/[id].html", title: HOME_TITLE },
  { pattern: "/calendar", path: "/calendar", document: "calendar.html", title: "Calendar - Kestrane" },
  { pattern: "/alerts", path: "/alerts", document: "alerts.html", title: "Alerts - Kestrane" },
  { pattern: "/help", path: "/help", document: "help.html" },
  { pattern: "/download", path: "/download", document: "download.html", title: "Download Kestrane App" },
  { pattern: "/auth/callback", path: "/auth/callback", document: "auth/callback.html" },
];

/**
 * The title of a prerendered document whose route sets none of its own (help, sign-in callback):
 * a document needs a title to be usable with assistive technology. Navigation within the UI to
 * such a route keeps the title it finds.
 */
export const UNTITLED_DOCUMENT_TITLE = HOME_TITLE;

export const NOT_FOUND_ROUTE: RouteInfo = {
  pattern: "/404",
  path: "*",
  document: "404.html",
  title: "404: This page could not be found",
};

export interface ResolvedRoute {
  route: RouteInfo;
  params: Record<string, string>;
}

/**
 * The parameters of a matching location, each the path segment exactly as the location has it
 * (still percent-encoded): "/topic/..%2Ftree" gives the id "..%2Ftree", never "../tree".
 */
function rawParams(pattern: string, pathname: string): Record<string, string> {
  const names = pattern.split("/");
  const segments = pathname.split("/");
  const params: Record<string, string> = {};
  names.forEach((name, index) => {
    if (name.startsWith(":")) params[name.slice(1)] = segments[index] ?? "";
  });
  return params;
}

/** The route that answers a location path, with its parameters; the not-found route when none does. */
export function resolveRoute(pathname: string): ResolvedRoute {
  for (const route of ROUTE_TABLE) {
    const match = matchPath({ path: route.path, end: true }, pathname);
    if (match) return { route, params: rawParams(route.path, pathname) };
  }
  return { route: NOT_FOUND_ROUTE, params: {} };
}

/** The route path of a location that names a document file ("/index.html" is "/", "/help.html" is "/help"). */
export function withoutDocumentName(pathname: string): string {
  if (!pathname.endsWith(".html")) return pathname;
  const path = pathname.slice(0, -".html".length).replace(/(^|\/)index$/, "$1");
  return path === "" ? "/" : path;
}
