import { useEffect, useState } from "react";
import { catalogNow, catalogSnapshot, searchPaletteRequests, subscribeCatalog } from "../base/searchCatalog";
import { isShortcutsKey, shortcutsRequests } from "../base/shortcuts";
import { startSearchSession } from "../search/searchSession";
import { useAuth } from "../session/AuthProvider";
import { ClosedPalette } from "./ClosedPalette";
import { lazyComponent, type LazyComponent } from "./lazyComponent";

// The palette (with its index of names) and the shortcuts dialog are scripts of their own; each is
// drawn once its script is in, so that nothing here ever suspends (a suspension outside the page's
// boundary would hold up a navigation).
const Palette = lazyComponent(() => import("./PaletteRoot").then((m) => m.PaletteRoot));
const Shortcuts = lazyComponent(() => import("../base/ShortcutsDialog").then((m) => m.ShortcutsDialog));

/**
 * Whether `part`'s script is in, loading it once `wanted`; a load that fails calls `failed` (the
 * next request tries again) and says so in the console.
 */
function useLoaded<P extends object>(part: LazyComponent<P>, wanted: boolean, failed: () => void): boolean {
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    if (!wanted || loaded) return;
    let current = true;
    part.preload().then(
      () => current && setLoaded(true),
      (error: unknown) => {
        console.error("A part of the page could not be loaded:", error);
        if (current) failed();
      },
    );
    return () => {
      current = false;
    };
    // `failed` is a new function at each draw; the load depends only on the request.
  }, [part, wanted, loaded]);
  return loaded;
}

/**
 * The search palette and the shortcuts dialog, with their own state so that opening them draws
 * nothing else: Ctrl+K (Cmd+K on a Mac keyboard) or the sidebar's button opens the palette,
 * Ctrl+/ or a request from a page (the Help page, the feed's ?) the shortcuts dialog. While a user
 * is signed in, the search across every topic runs beside it. The palette's script is loaded when
 * the Library's places are first listed (its index of names is built from then on) or when it
 * opens, whichever comes first.
 */
export function PaletteHost() {
  const { isLoggedIn, sessionEpoch } = useAuth();
  useEffect(() => (isLoggedIn ? startSearchSession() : undefined), [isLoggedIn, sessionEpoch]);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [paletteWanted, setPaletteWanted] = useState(false);
  const paletteReady = useLoaded(Palette, paletteWanted, () => setPaletteWanted(false));
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const shortcutsReady = useLoaded(Shortcuts, shortcutsOpen, () => setShortcutsOpen(false));
  useEffect(() => {
    if (paletteWanted) return;
    const want = () => setPaletteWanted(true);
    if (catalogSnapshot().places.length > 0) want();
    return subscribeCatalog(want);
  }, [paletteWanted]);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "k") {
        event.preventDefault();
        setShortcutsOpen(false);
        openPalette();
      } else if (isShortcutsKey(event)) {
        event.preventDefault();
        setPaletteOpen(false);
        setShortcutsOpen(true);
      }
    };
    // A tree whose places are still due (no idle moment yet) is listed now.
    const openPalette = () => {
      catalogNow();
      setPaletteWanted(true);
      setPaletteOpen(true);
    };
    window.addEventListener("keydown", onKeyDown);
    const stopPalette = searchPaletteRequests.subscribe(openPalette);
    const stopShortcuts = shortcutsRequests.subscribe(() => setShortcutsOpen(true));
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      stopPalette();
      stopShortcuts();
    };
  }, []);
  return (
    <>
      {paletteReady ? <Palette isOpen={paletteOpen} onClose={() => setPaletteOpen(false)} /> : <ClosedPalette />}
      {shortcutsOpen && shortcutsReady && <Shortcuts onClose={() => setShortcutsOpen(false)} />}
    </>
  );
}
