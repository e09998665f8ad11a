import { useEffect } from "react";
import { dataReloads, isReloadKey } from "../base/dataReload";
import { isDesktopShell } from "../shell/desktopShell";

/** In the desktop window, F5 and Ctrl+R load the shown page's data again; a browser keeps its own reload. */
export function DataReloadKeys() {
  useEffect(() => {
    if (!isDesktopShell()) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isReloadKey(event)) return;
      event.preventDefault();
      if (!event.repeat) dataReloads.emit();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
  return null;
}
