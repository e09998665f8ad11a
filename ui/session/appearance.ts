// The colour scheme a user picked: the system's (the default), light or dark. The style sheet
// follows the system by itself; a pick is a `data-theme` mark on the document's root.
import { accountRecordKey, readAccountRecord, writeStored } from "../base/pageStorage";

export const APPEARANCES = ["system", "light", "dark"] as const;
export type Appearance = (typeof APPEARANCES)[number];

export const APPEARANCE_LABELS: Record<Appearance, string> = { system: "System", light: "Light", dark: "Dark" };

function isAppearance(value: unknown): value is Appearance {
  return typeof value === "string" && (APPEARANCES as readonly string[]).includes(value);
}

/** The account's pick; the system's scheme when there is no account or no readable pick. */
export function readAppearance(account: string | null): Appearance {
  const stored = account === null ? null : readAccountRecord("appearance", account);
  return isAppearance(stored) ? stored : "system";
}

/** Keeps the account's pick; throws StorageFullError when the page's storage cannot hold it. */
export function keepAppearance(account: string, appearance: Appearance): void {
  writeStored(accountRecordKey("appearance", account), appearance, account, "the appearance");
}

export function applyAppearance(appearance: Appearance, root: HTMLElement = document.documentElement): void {
  if (appearance === "system") delete root.dataset.theme;
  else root.dataset.theme = appearance;
}
