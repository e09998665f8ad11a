import { useEffect, useRef, useState, type ReactNode } from "react";
import { Sidebar } from "../navigator/Sidebar";
import { SearchPalette } from "./SearchPalette";
import { useUI } from "../base/UIProvider";
import { useModal } from "../base/useModal";
import { OPEN_SEARCH } from "../base/searchCatalog";
import { SHOW_SHORTCUTS } from "../base/shortcuts";
import { ShortcutsDialog } from "../base/ShortcutsDialog";

const NARROW = "(max-width: 47.999rem)";

/** Whether the window is narrow, where the sidebar is an overlay. */
function useNarrowWindow(): boolean {
  const [narrow, setNarrow] = useState(false);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(NARROW);
    setNarrow(query.matches);
    const onChange = () => setNarrow(query.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  return narrow;
}

/** Ctrl+K (Cmd+K on a Mac keyboard) and the sidebar's button open the palette; the shortcuts dialog opens on request. */
function useFrameShortcuts() {
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "k") {
        event.preventDefault();
        setShortcutsOpen(false);
        setPaletteOpen(true);
      }
    };
    const onOpen = () => setPaletteOpen(true);
    const onShortcuts = () => setShortcutsOpen(true);
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener(OPEN_SEARCH, onOpen);
    window.addEventListener(SHOW_SHORTCUTS, onShortcuts);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener(OPEN_SEARCH, onOpen);
      window.removeEventListener(SHOW_SHORTCUTS, onShortcuts);
    };
  }, []);
  return { paletteOpen, closePalette: () => setPaletteOpen(false), shortcutsOpen, closeShortcuts: () => setShortcutsOpen(false) };
}

export function MainLayout({ children }: { children: ReactNode }) {
  const { isMobileSidebarOpen, closeSidebar } = useUI();
  const narrow = useNarrowWindow();
  const sidebar = useRef<HTMLDivElement>(null);
  const skip = useRef<HTMLAnchorElement>(null);
  const main = useRef<HTMLElement>(null);
  const overlayOpen = narrow && isMobileSidebarOpen;
  const { paletteOpen, closePalette, shortcutsOpen, closeShortcuts } = useFrameShortcuts();
  // The open overlay is a modal; the closed one, off screen, is out of the Tab order and of the
  // accessibility tree.
  useModal(sidebar, overlayOpen, closeSidebar, () => [skip.current, main.current].filter((el) => el !== null));
  return (
    <div className="main-layout">
      <a
        ref={skip}
        className="skip-link"
        href="#content"
        onClick={(event) => {
          event.preventDefault();
          main.current?.focus();
        }}
      >
        Skip to content
      </a>
      <div className="main-layout__sidebar" ref={sidebar} inert={narrow && !isMobileSidebarOpen}>
        <Sidebar isOpen={isMobileSidebarOpen} onClose={closeSidebar} />
      </div>
      {isMobileSidebarOpen && <div className="sidebar-backdrop" data-testid="sidebar-backdrop" onClick={closeSidebar} />}
      <main ref={main} id="content" className="content-column thin-scroll" tabIndex={-1}>
        {children}
      </main>
      <SearchPalette isOpen={paletteOpen} onClose={closePalette} />
      {shortcutsOpen && <ShortcutsDialog onClose={closeShortcuts} />}
    </div>
  );
}
