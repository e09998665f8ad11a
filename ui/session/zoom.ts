// The text size of the desktop window, kept per user: the browser keeps its own zoom.
import { accountRecordKey, readAccountRecord, writeStored } from "../base/pageStorage";

/** The steps of Zoom In and Zoom Out, as browsers take them; 1 is Actual Size. */
export const ZOOM_LEVELS = [0.5, 0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3] as const;

export type ZoomStep = "in" | "out" | "reset";

/** The level after a step: the next level up or down from `level` (which may lie between two). */
export function zoomAfter(level: number, step: ZoomStep): number {
  if (step === "reset") return 1;
  if (step === "in") return ZOOM_LEVELS.find((l) => l > level + 1e-9) ?? ZOOM_LEVELS[ZOOM_LEVELS.length - 1];
  return [...ZOOM_LEVELS].reverse().find((l) => l < level - 1e-9) ?? ZOOM_LEVELS[0];
}

/** The step a key press asks for: Ctrl with =, + or - (either keyboard row), Ctrl+0; else null. */
export function zoomStepOfKey(event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }): ZoomStep | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  if (event.key === "=" || event.key === "+") return "in";
  if (event.key === "-" || event.key === "_") return "out";
  if (event.key === "0") return "reset";
  return null;
}

/** The account's kept level; Actual Size when there is none or it cannot be read. */
export function readZoom(account: string | null): number {
  const stored = Number(account === null ? null : readAccountRecord("zoom", account));
  return Number.isFinite(stored) && stored >= ZOOM_LEVELS[0] && stored <= ZOOM_LEVELS[ZOOM_LEVELS.length - 1] ? stored : 1;
}

/** Keeps the account's level; throws StorageFullError when the page's storage cannot hold it. */
export function keepZoom(account: string, level: number): void {
  writeStored(accountRecordKey("zoom", account), String(level), account, "the text size");
}
