// The page router as the rest of the UI sees it: readiness, route pattern, `id` parameter,
// path with query, and client-side navigation. A thin layer over React Router.
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { resolveRoute } from "./routeTable";

const ReadyContext = createContext(false);

/** Marks the router ready once the UI runs in the browser (never in a prerendered document). */
export function PageRouterReadiness({ children }: { children: ReactNode }) {
  const [isReady, setReady] = useState(false);
  useEffect(() => setReady(true), []);
  return <ReadyContext.Provider value={isReady}>{children}</ReadyContext.Provider>;
}

export interface PageRouter {
  /** False while prerendering and during the first render that takes over a prerendered document. */
  isReady: boolean;
  /** The resolved route pattern: "/", "/topic/[id]", ..., "/404" for a path without a route. */
  route: string;
  /** Route parameters and query members; empty until ready. */
  query: Record<string, string>;
  /** The location's path. */
  pathname: string;
  /** The location's path followed by its query text; the route pattern until ready. */
  asPath: string;
  /** Navigates within the UI. */
  push: (path: string) => void;
}

export function usePageRouter(): PageRouter {
  const isReady = useContext(ReadyContext);
  const location = useLocation();
  const navigate = useNavigate();
  return useMemo(() => {
    const { route, params } = resolveRoute(location.pathname);
    const query: Record<string, string> = {};
    if (isReady) {
      new URLSearchParams(location.search).forEach((value, key) => {
        if (!(key in query)) query[key] = value;
      });
      Object.assign(query, params);
    }
    return {
      isReady,
      route: route.pattern,
      query,
      pathname: location.pathname,
      asPath: isReady ? location.pathname + location.search : route.pattern,
      push: (path: string) => navigate(path),
    };
  }, [isReady, location.pathname, location.search, navigate]);
}
