import { RELEASE_STORAGE_URL } from "../settings";

/** Installer files of the latest release, linked from the download page. */
export const RELEASE_FILES = {
  macos: "Kestrane-latest-macos-aarch64.dmg",
  windowsExe: "Kestrane-latest-windows-setup.exe",
  windowsMsi: "Kestrane-latest-windows.msi",
  linuxDeb: "Kestrane-latest-linux.deb",
  linuxAppImage: "Kestrane-latest-linux.AppImage",
} as const;

/** Where a release file of the latest release is fetched from. */
export function releaseFileUrl(fileName: string, base: string = RELEASE_STORAGE_URL): string {
  return `${base.replace(/\/+$/, "")}/kestrane/releases/latest/${fileName}`;
}
