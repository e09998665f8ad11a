import { useEffect, useRef, useState, type ReactNode } from "react";
import { Sidebar } from "../navigator/Sidebar";
import { PaletteHost } from "./PaletteHost";
import { useUI } from "../base/UIProvider";
import { useModal } from "../base/useModal";
import { OfflineLine } from "../store/OfflineLine";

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

export function MainLayout({ children }: { children: ReactNode }) {
  const { isMobileSidebarOpen, closeSidebar } = useUI();
  const narrow = useNarrowWindow();
  const sidebar = useRef<HTMLDivElement>(null);
  const skip = useRef<HTMLAnchorElement>(null);
  const main = useRef<HTMLElement>(null);
  const overlayOpen = narrow && isMobileSidebarOpen;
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
        <OfflineLine />
        {children}
      </main>
      <PaletteHost />
    </div>
  );
}
