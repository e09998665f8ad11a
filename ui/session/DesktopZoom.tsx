import { useEffect, useRef } from "react";
import { accountOf, StorageFullError } from "../base/pageStorage";
import { isDesktopShell, onZoomRequest, setZoom } from "../shell/desktopShell";
import { useAuth } from "./AuthProvider";
import { keepZoom, readZoom, zoomAfter, zoomStepOfKey, type ZoomStep } from "./zoom";

/**
 * In the desktop window: the View menu's zoom items and Ctrl+=, Ctrl+-, Ctrl+0 set the window's
 * zoom, kept for the signed-in user and set again when the user changes. Draws nothing.
 */
export function DesktopZoom() {
  const { user } = useAuth();
  const account = accountOf(user);
  // The level the window shows: it starts at Actual Size.
  const level = useRef(1);

  useEffect(() => {
    if (!isDesktopShell()) return;
    const show = (next: number) => {
      if (next === level.current) return;
      level.current = next;
      void setZoom(next).catch((error: unknown) => console.error("Failed to set the zoom:", error));
    };
    show(readZoom(account));

    const step = (request: ZoomStep) => {
      show(zoomAfter(level.current, request));
      if (account === null) return;
      try {
        keepZoom(account, level.current);
      } catch (error) {
        // The size still changes; it is only not kept for the next start.
        if (error instanceof StorageFullError) console.error(error.message);
        else throw error;
      }
    };
    const onKey = (event: KeyboardEvent) => {
      const request = zoomStepOfKey(event);
      if (!request) return;
      event.preventDefault();
      step(request);
    };
    window.addEventListener("keydown", onKey);
    const unlisten = onZoomRequest(step);
    return () => {
      window.removeEventListener("keydown", onKey);
      void unlisten.then((stop) => stop());
    };
  }, [account]);
  return null;
}
