import type { ReactNode } from "react";
import { Sidebar } from "../navigator/Sidebar";
import { SearchPalette } from "./SearchPalette";
import { useUI } from "../base/UIProvider";

export function MainLayout({ children }: { children: ReactNode }) {
  const { isMobileSidebarOpen, closeSidebar } = useUI();
  return (
    <div className="main-layout">
      <Sidebar isOpen={isMobileSidebarOpen} onClose={closeSidebar} />
      {isMobileSidebarOpen && <div className="sidebar-backdrop" data-testid="sidebar-backdrop" onClick={closeSidebar} />}
      <main className="content-column thin-scroll">{children}</main>
      <SearchPalette />
    </div>
  );
}
