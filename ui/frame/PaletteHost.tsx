import { useEffect, useState } from "react";
import { catalogNow, searchPaletteRequests } from "../base/searchCatalog";
import { isShortcutsKey, shortcutsRequests } from "../base/shortcuts";
import { ShortcutsDialog } from "../base/ShortcutsDialog";
import { startSearchSession } from "../search/searchSession";
import { useAuth } from "../session/AuthProvider";
import { SearchPalette, usePaletteIndex } from "./SearchPalette";

/**
 * The search palette and the shortcuts dialog, with their own state so that opening them draws
 * nothing else: Ctrl+K (Cmd+K on a Mac keyboard) or the sidebar's button opens the palette,
 * Ctrl+/ or a request from a page (the Help page, the feed's ?) the shortcuts dialog. While a user
 * is signed in, the search across every topic runs beside it.
 */
export function PaletteHost() {
  const { isLoggedIn, sessionEpoch } = useAuth();
  useEffect(() => (isLoggedIn ? startSearchSession() : undefined), [isLoggedIn, sessionEpoch]);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const index = usePaletteIndex();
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
      <SearchPalette isOpen={paletteOpen} onClose={() => setPaletteOpen(false)} index={index} />
      {shortcutsOpen && <ShortcutsDialog onClose={() => setShortcutsOpen(false)} />}
    </>
  );
}
