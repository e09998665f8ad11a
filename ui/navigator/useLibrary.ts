// The Library tree's data: the item table from the last successful fetch, the fetch itself, the
// route watcher that starts it, and the view state that each new tree starts from.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { isUnreachable } from "../api/failureText";
import { getTree } from "../api/operations";
import { onServiceReach } from "../api/serviceReach";
import type { TopicTree } from "../api/records";
import { readStoredToken } from "../api/tokenStorage";
import { useLatestRequest } from "../api/useLatestRequest";
import { readTree, writeTree } from "../store/localStore";
import { useShownAnswer } from "../store/shownAnswers";
import { dataReloads } from "../base/dataReload";
import { treeChanged } from "../base/treeChanged";
import { usePageRouter } from "../base/pageRouter";
import { onSessionReset } from "../base/sessionReset";
import { useAuth } from "../session/AuthProvider";
import { ancestorKeys, buildLibraryTable, nearestShown, ROOT_KEY, type LibraryItems } from "./libraryItems";
import { decideRouteAction } from "./routeWatcher";

export interface LibraryViewState {
  expandedItems: ReadonlySet<string>;
  selectedItems: ReadonlySet<string>;
  focusedItem?: string;
}

const emptyViewState = (): LibraryViewState => ({ expandedItems: new Set(), selectedItems: new Set() });

/**
 * The tree request sent at start, as soon as a stored sign-in exists, beside the session's check
 * of it: the first fetch takes its answer when the sign-in it was sent with is still the stored one
 * (a check that failed removes it, and the answer is dropped).
 */
let early: { token: string; answer: Promise<TopicTree> } | null = null;

function sendEarlyTree(): void {
  const token = typeof window === "undefined" ? null : readStoredToken();
  if (!token || early !== null) return;
  const answer = getTree();
  answer.catch(() => {});
  early = { token, answer };
}

onSessionReset(() => {
  early = null;
});

function takeEarlyTree(): Promise<TopicTree> | null {
  const taken = early;
  early = null;
  return taken !== null && taken.token === readStoredToken() ? taken.answer : null;
}

/** The view state that shows `activeTopicId` (its folders open, its row selected), else none. */
function viewShowing(items: LibraryItems, activeTopicId: string | undefined): LibraryViewState | null {
  if (activeTopicId === undefined || activeTopicId === ROOT_KEY || !Object.hasOwn(items, activeTopicId)) return null;
  return { expandedItems: new Set(ancestorKeys(items, activeTopicId)), selectedItems: new Set([activeTopicId]), focusedItem: activeTopicId };
}

/** Where the keyboard focus goes once the tree is drawn again after a change. */
export type FocusAfterFetch = { key: string } | "heading" | null;

export interface Library {
  /** The last successfully fetched table; empty before the first success. */
  items: LibraryItems;
  /** Shows a local change (a drop) until the next fetch. */
  setItems: Dispatch<SetStateAction<LibraryItems>>;
  isTreeLoading: boolean;
  treeFetched: boolean;
  /** Bumped each time the tree is to be created afresh. */
  generation: number;
  /** The view state of the tree as it is now; starts from `initialViewState` at each creation. */
  viewState: LibraryViewState;
  setViewState: (update: (state: LibraryViewState) => LibraryViewState) => void;
  fetchTree: (activeTopicId?: string) => Promise<void>;
  /** Clears `hasLoaded`, so that the next route change fetches again. */
  clearLoaded: () => void;
  /**
   * Asks the next successful fetch to focus the first of these keys that it holds (or its
   * nearest drawn folder), else the Library heading.
   */
  focusAfterFetch: (candidates: string[]) => void;
  /** What the tree drawn after the last fetch is to focus; taken once. */
  focusTarget: FocusAfterFetch;
  clearFocusTarget: () => void;
  /** When the tree shown was loaded: stored (0: not known) or fetched, ms since the epoch; null: none shown. */
  loadedAt: number | null;
}

export function useLibrary(): Library {
  const [items, setItems] = useState<LibraryItems>({});
  const [isTreeLoading, setTreeLoading] = useState(true);
  const [treeFetched, setTreeFetched] = useState(false);
  const [generation, setGeneration] = useState(0);
  const [viewState, setViewState] = useState<LibraryViewState>(emptyViewState);
  // Plain flags: their changes redraw nothing.
  const hasLoaded = useRef(false);
  const initialViewState = useRef<LibraryViewState>(emptyViewState());
  const focusCandidates = useRef<string[] | null>(null);
  const [focusTarget, setFocusTarget] = useState<FocusAfterFetch>(null);
  const [loadedAt, setLoadedAt] = useState<number | null>(null);
  useShownAnswer("tree", loadedAt);
  // The JSON text of the tree shown (stored or fetched): an equal answer changes nothing drawn.
  const shownText = useRef<string | null>(null);
  // The tree drawn is the stored one: the service's first answer refreshes it in place.
  const storedShown = useRef(false);
  useState(sendEarlyTree);

  // A newer fetch (a route change, a change made elsewhere) supersedes one still under way.
  const latest = useLatestRequest();
  /** With `keepView`, a tree already drawn stays as it is, open folders and all, until the answer changes it. */
  const fetchTree = useCallback(async (activeTopicId?: string, keepView = false) => {
    const isNewest = latest.begin();
    // A stored tree stays drawn while the service is asked; only an empty Library shows loading.
    const refreshing = shownText.current !== null && (storedShown.current || keepView);
    if (!refreshing) setTreeLoading(true);
    try {
      const tree = await (takeEarlyTree() ?? getTree());
      if (!isNewest()) return;
      const text = JSON.stringify(tree);
      if (text !== shownText.current) void writeTree(tree);
      setLoadedAt(Date.now());
      storedShown.current = false;
      if (refreshing) {
        // The stored tree was drawn: an equal answer changes nothing; another keeps the rows open.
        hasLoaded.current = true;
        setTreeFetched(true);
        if (text === shownText.current) return;
        shownText.current = text;
        const table = buildLibraryTable(tree);
        setItems(table.items);
        setViewState((view) => (view.focusedItem === undefined || Object.hasOwn(table.items, view.focusedItem) ? view : { ...view, focusedItem: undefined }));
        return;
      }
      shownText.current = text;
      const table = buildLibraryTable(tree);
      const itemExists = activeTopicId === undefined ? "N/A" : activeTopicId !== ROOT_KEY && Object.hasOwn(table.items, activeTopicId);
      console.log("[Sidebar] fetchTree completed:", { activeTopicId, itemExists });
      if (activeTopicId !== undefined && itemExists === true) {
        const expandedItems = ancestorKeys(table.items, activeTopicId);
        console.log("[Sidebar] Setting initialViewState:", { activeTopicId, expandedItems });
        initialViewState.current = { expandedItems: new Set(expandedItems), selectedItems: new Set([activeTopicId]), focusedItem: activeTopicId };
      }
      const view = { ...initialViewState.current };
      const candidates = focusCandidates.current;
      focusCandidates.current = null;
      if (candidates) {
        const key = candidates.find((k) => k !== ROOT_KEY && Object.hasOwn(table.items, k));
        // A row inside a closed folder is not drawn: its nearest drawn folder takes the focus.
        const shown = key === undefined ? undefined : nearestShown(table.items, view.expandedItems, key);
        if (shown !== undefined) view.focusedItem = shown;
        setFocusTarget(shown === undefined ? "heading" : { key: shown });
      }
      setViewState(view);
      setItems(table.items);
      setTreeFetched(true);
      hasLoaded.current = true;
    } catch (error) {
      if (!isNewest()) return;
      console.error("Failed to fetch tree structure:", error);
      // The stored tree stays drawn when the service cannot be reached.
      if (refreshing && isUnreachable(error)) return;
      setTreeFetched(true);
      setViewState({ ...initialViewState.current });
      if (focusCandidates.current) setFocusTarget("heading");
      focusCandidates.current = null;
    } finally {
      // The tree was hidden while the fetch ran: the one drawn now is new.
      if (isNewest() && !refreshing) {
        setGeneration((value) => value + 1);
        setTreeLoading(false);
      }
    }
  }, [latest]);

  const router = usePageRouter();
  const { isLoading, isLoggedIn, sessionEpoch } = useAuth();
  const id = router.query.id ?? "";
  const epochSeen = useRef(sessionEpoch);
  useEffect(() => {
    // Another user (or none) since the last run: the previous user's tree goes, and the route
    // check below fetches the new user's at once.
    if (epochSeen.current !== sessionEpoch) {
      epochSeen.current = sessionEpoch;
      latest.cancel();
      hasLoaded.current = false;
      initialViewState.current = emptyViewState();
      focusCandidates.current = null;
      shownText.current = null;
      storedShown.current = false;
      setLoadedAt(null);
      setFocusTarget(null);
      setItems({});
      setViewState(emptyViewState());
      setTreeFetched(false);
      setTreeLoading(isLoggedIn);
      if (!isLoggedIn) {
        console.log("[Sidebar] Signed out: the Library is emptied");
        return;
      }
    }
    // The stored sign-in was refused: the stored tree drawn meanwhile goes.
    if (!isLoading && !isLoggedIn && storedShown.current) {
      storedShown.current = false;
      shownText.current = null;
      setLoadedAt(null);
      setItems({});
      setTreeFetched(false);
    }
    console.log("[Sidebar] Route check:", {
      isReady: router.isReady,
      isLoading,
      hasLoaded: hasLoaded.current,
      pathname: router.pathname,
      route: router.route,
      id,
    });
    const decision = decideRouteAction({
      isLoading,
      isReady: router.isReady,
      hasLoaded: hasLoaded.current,
      locationPath: window.location.pathname,
      routerPath: router.pathname,
      route: router.route,
      id,
    });
    if (!decision.fetch) {
      console.log(decision.line);
      return;
    }
    console.log(decision.line, { activeTopicId: decision.fetch.activeTopicId });
    void fetchTree(decision.fetch.activeTopicId);
    // Runs on the changes the watcher follows, not on every change of the path.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [router.isReady, router.route, id, isLoading, fetchTree, sessionEpoch]);

  // The stored tree, drawn at once (before the sign-in check ends) unless an answer came first.
  const routeTopic = router.route === "/topic/[id]" && id !== "" ? id : undefined;
  const routeTopicRef = useRef(routeTopic);
  routeTopicRef.current = routeTopic;
  useEffect(() => {
    if (!isLoading && !isLoggedIn) return;
    let active = true;
    void readTree().then((stored) => {
      if (!active || stored === null || shownText.current !== null || hasLoaded.current) return;
      const table = buildLibraryTable(stored.value);
      shownText.current = JSON.stringify(stored.value);
      storedShown.current = true;
      const view = viewShowing(table.items, routeTopicRef.current);
      if (view) initialViewState.current = view;
      setViewState({ ...initialViewState.current });
      setItems(table.items);
      setLoadedAt(stored.storedAt);
      setTreeFetched(true);
      setTreeLoading(false);
      setGeneration((value) => value + 1);
    });
    return () => {
      active = false;
    };
  }, [sessionEpoch, isLoading, isLoggedIn]);

  // The service answers again after the start could not reach it: the tree is asked for.
  useEffect(
    () =>
      onServiceReach((reachable) => {
        if (reachable && storedShown.current) void fetchTree(routeTopicRef.current);
      }),
    [fetchTree],
  );

  // A change of the tree made elsewhere (the home page's creation): the whole tree again.
  useEffect(() => treeChanged.subscribe(({ activeTopicId }) => void fetchTree(activeTopicId)), [fetchTree]);
  useEffect(() => dataReloads.subscribe(() => void fetchTree(undefined, true)), [fetchTree]);

  const clearLoaded = useCallback(() => {
    hasLoaded.current = false;
  }, []);

  const focusAfterFetch = useCallback((candidates: string[]) => {
    focusCandidates.current = candidates;
  }, []);
  const clearFocusTarget = useCallback(() => setFocusTarget(null), []);

  return {
    items,
    setItems,
    isTreeLoading,
    treeFetched,
    generation,
    viewState,
    setViewState,
    fetchTree,
    clearLoaded,
    focusAfterFetch,
    focusTarget,
    clearFocusTarget,
    loadedAt,
  };
}
