import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { accountOf, StorageFullError } from "../base/pageStorage";
import { isDesktopShell, setWindowTheme } from "../shell/desktopShell";
import { useAuth } from "./AuthProvider";
import { applyAppearance, keepAppearance, readAppearance, type Appearance } from "./appearance";

export interface AppearanceState {
  appearance: Appearance;
  /** Shows the pick at once; keeps it for the signed-in user. Returns a failure's words, or null. */
  choose: (appearance: Appearance) => string | null;
}

const AppearanceContext = createContext<AppearanceState | null>(null);

/** Applies the signed-in user's pick, and the system's scheme when nobody is signed in. */
export function AppearanceProvider({ children }: { children: ReactNode }) {
  const { user } = useAuth();
  const account = accountOf(user);
  const [appearance, setAppearance] = useState<Appearance>("system");

  useEffect(() => setAppearance(readAppearance(account)), [account]);
  useEffect(() => applyAppearance(appearance), [appearance]);

  // The desktop window's frame follows the theme the page shows: the pick, or the system's.
  useEffect(() => {
    if (!isDesktopShell()) return;
    const system = window.matchMedia("(prefers-color-scheme: dark)");
    const tell = () => {
      const dark = appearance === "dark" || (appearance === "system" && system.matches);
      void setWindowTheme(dark ? "dark" : "light").catch((error: unknown) => console.error("Failed to set the window's theme:", error));
    };
    tell();
    system.addEventListener("change", tell);
    return () => system.removeEventListener("change", tell);
  }, [appearance]);

  const choose = useCallback(
    (picked: Appearance) => {
      setAppearance(picked);
      if (account === null) return null;
      try {
        keepAppearance(account, picked);
        return null;
      } catch (error) {
        if (error instanceof StorageFullError) return error.message;
        throw error;
      }
    },
    [account],
  );
  const state = useMemo(() => ({ appearance, choose }), [appearance, choose]);
  return <AppearanceContext.Provider value={state}>{children}</AppearanceContext.Provider>;
}

export function useAppearance(): AppearanceState {
  const state = useContext(AppearanceContext);
  if (!state) throw new Error("useAppearance outside AppearanceProvider");
  return state;
}
