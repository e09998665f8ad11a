import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

export interface UIState {
  isMobileSidebarOpen: boolean;
  toggleSidebar: () => void;
  closeSidebar: () => void;
  openSidebar: () => void;
}

const UIContext = createContext<UIState | null>(null);

export function UIProvider({ children }: { children: ReactNode }) {
  const [isMobileSidebarOpen, setOpen] = useState(false);
  const toggleSidebar = useCallback(() => setOpen((open) => !open), []);
  const closeSidebar = useCallback(() => setOpen(false), []);
  const openSidebar = useCallback(() => setOpen(true), []);
  const value = useMemo(
    () => ({ isMobileSidebarOpen, toggleSidebar, closeSidebar, openSidebar }),
    [isMobileSidebarOpen, toggleSidebar, closeSidebar, openSidebar],
  );
  return <UIContext.Provider value={value}>{children}</UIContext.Provider>;
}

export function useUI(): UIState {
  const value = useContext(UIContext);
  if (!value) throw new Error("useUI must be used within a UIProvider");
  return value;
}
