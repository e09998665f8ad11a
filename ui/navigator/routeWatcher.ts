// The route watcher's decision: whether the sidebar fetches the tree now, and with which topic.

export interface RouteWatch {
  /** The session's start-up check is under way. */
  isLoading: boolean;
  /** The page router has resolved the location. */
  isReady: boolean;
  /** A fetch has succeeded since the flag was last cleared. */
  hasLoaded: boolean;
  /** The window's location path. */
  locationPath: string;
  /** The router's path. */
  routerPath: string;
  /** The router's route pattern, such as "/topic/[id]"; resolved together with its path. */
  route: string;
  /** The router's `id` parameter; empty when absent. */
  id: string;
}

export interface RouteDecision {
  line: string;
  /** Present when the tree is to be fetched; `activeTopicId` only on a topic's page. */
  fetch?: { activeTopicId?: string };
}

export function decideRouteAction(watch: RouteWatch): RouteDecision {
  if (watch.isLoading) return { line: "[Sidebar] Waiting for auth..." };
  if (!watch.isReady) return { line: "[Sidebar] Waiting for router..." };
  // The sign-in completes on the callback page, which then moves on: a tree asked for here would
  // race the code exchange and be refused; the next route asks for it, signed in.
  if (watch.route === "/auth/callback") return { line: "[Sidebar] Signing in, waiting..." };
  // The router resolves its pattern together with its path, so a topic location is "not yet
  // resolved" only while the router still stands elsewhere (a deep location answered with the home
  // document, before the frame moves the router). A "/topic/..." path that the router itself
  // stands on without the topic pattern is the not-found page, which loads the tree like any page.
  if (watch.locationPath.startsWith("/topic/") && watch.routerPath !== watch.locationPath && watch.route !== "/topic/[id]") {
    return { line: "[Sidebar] On topic page, waiting for router.pathname to update..." };
  }
  if (watch.route === "/topic/[id]" && !watch.id) return { line: "[Sidebar] On topic page, waiting for query.id..." };
  if (watch.hasLoaded) return { line: "[Sidebar] Already loaded, skipping fetch" };
  return {
    line: "[Sidebar] Fetching tree...",
    fetch: watch.route === "/topic/[id]" ? { activeTopicId: watch.id } : {},
  };
}
