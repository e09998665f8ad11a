// What the download page offers: the installer files of each platform under the names that the
// release tool (packaging/release) publishes in latest/, and which platforms the latest release
// holds, read from its update manifest (one `platforms` entry per platform the release built).
import type { IconName } from "../base/iconNames";
import { fetchReleaseManifest } from "../api/releaseStorage";
import { RELEASE_STORAGE_URL } from "../settings";

export type PlatformId = "windows" | "macos" | "linux";

export interface ReleaseFile {
  label: string;
  icon: IconName;
  fileName: string;
}

export interface Platform {
  id: PlatformId;
  name: string;
  icon: IconName;
  line: string;
  /** The key of the platform's entry in the update manifest. */
  target: string;
  /** The first is the main download. */
  files: ReleaseFile[];
}

export const PLATFORMS: Platform[] = [
  {
    id: "windows",
    name: "Windows",
    icon: "grid_view",
    line: "Windows 10/11 (64-bit)",
    target: "windows-x86_64",
    files: [
      { label: "Download .exe installer", icon: "download", fileName: "Kestrane-latest-windows-setup.exe" },
      { label: "Download .msi package", icon: "deployed_code", fileName: "Kestrane-latest-windows.msi" },
    ],
  },
  {
    id: "macos",
    name: "macOS",
    icon: "laptop_mac",
    line: "macOS 11.0 or later",
    target: "darwin-aarch64",
    files: [{ label: "Download for macOS", icon: "download", fileName: "Kestrane-latest-macos-aarch64.dmg" }],
  },
  {
    id: "linux",
    name: "Linux",
    icon: "terminal",
    line: "Debian 12, Ubuntu and other 64-bit Linux",
    target: "linux-x86_64",
    files: [
      { label: "Download .deb (Debian/Ubuntu)", icon: "download", fileName: "Kestrane-latest-linux.deb" },
      { label: "Download .tar.gz (per-user)", icon: "deployed_code", fileName: "Kestrane-latest-linux-x86_64.tar.gz" },
    ],
  },
];

/** Where a release file of the latest release is fetched from. */
export function releaseFileUrl(fileName: string, base: string = RELEASE_STORAGE_URL): string {
  return `${base.replace(/\/+$/, "")}/kestrane/releases/latest/${fileName}`;
}

interface BrowserInfo {
  userAgent: string;
  userAgentData?: { platform?: string; mobile?: boolean };
}

/** The desktop platform that the page runs on, or null (a phone, a tablet, or unknown). */
export function platformOf(browser: BrowserInfo): PlatformId | null {
  const agent = browser.userAgent ?? "";
  if (browser.userAgentData?.mobile || /Android|iPhone|iPad|iPod|Mobile/i.test(agent)) return null;
  const said = `${agent} ${browser.userAgentData?.platform ?? ""}`;
  if (/Windows/i.test(said)) return "windows";
  if (/Mac ?OS|Macintosh/i.test(said)) return "macos";
  if (/Linux|X11|CrOS/i.test(said)) return "linux";
  return null;
}

/** The platforms that a release manifest has entries for; anything else in it is ignored. */
export function releasedPlatforms(manifest: unknown): Set<PlatformId> {
  const entries = (manifest as { platforms?: unknown } | null)?.platforms;
  const found = new Set<PlatformId>();
  if (typeof entries !== "object" || entries === null || Array.isArray(entries)) return found;
  for (const platform of PLATFORMS) {
    const entry = (entries as Record<string, unknown>)[platform.target];
    if (typeof entry === "object" && entry !== null && typeof (entry as { url?: unknown }).url === "string") found.add(platform.id);
  }
  return found;
}

/** Reads the latest release's manifest from the release storage: which platforms it holds. */
export async function latestReleasePlatforms(base: string = RELEASE_STORAGE_URL, signal?: AbortSignal): Promise<Set<PlatformId>> {
  return releasedPlatforms(await fetchReleaseManifest(releaseFileUrl("kestrane-latest.json", base), signal));
}
