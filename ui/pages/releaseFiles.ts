import { RELEASE_STORAGE_URL } from "../settings";

/**
 * Installer files of the latest release, linked from the download page: the names under which
 * the release tool (packaging/release) publishes the latest Windows and Linux packages. The
 * macOS file is not made by this project's release.
 */
export const RELEASE_FILES = {
  macos: "Kestrane-latest-macos-aarch64.dmg",
  windowsExe: "Kestrane-latest-windows-setup.exe",
  windowsMsi: "Kestrane-latest-windows.msi",
  linuxDeb: "Kestrane-latest-linux.deb",
  linuxArchive: "Kestrane-latest-linux-x86_64.tar.gz",
} as const;

/** Where a release file of the latest release is fetched from. */
export function releaseFileUrl(fileName: string, base: string = RELEASE_STORAGE_URL): string {
  return `${base.replace(/\/+$/, "")}/kestrane/releases/latest/${fileName}`;
}
