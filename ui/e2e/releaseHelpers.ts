// The latest release as the download page reads it: a release folder for the reference service
// (--releases), and the page's requests to the release storage sent to the test's service.
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "@playwright/test";

/** A release folder holding the latest release of the given manifest targets ("linux-x86_64"). */
export function releaseFolder(targets: string[]): string {
  const root = mkdtempSync(join(tmpdir(), "kestrane-releases-"));
  const latest = join(root, "latest");
  mkdirSync(latest, { recursive: true });
  const files: Record<string, string[]> = {
    "linux-x86_64": ["Kestrane-latest-linux.deb", "Kestrane-latest-linux-x86_64.tar.gz"],
    "windows-x86_64": ["Kestrane-latest-windows-setup.exe", "Kestrane-latest-windows.msi"],
  };
  const platforms: Record<string, { url: string; signature: string }> = {};
  for (const target of targets) {
    for (const name of files[target]) writeFileSync(join(latest, name), `package ${name}\n`);
    platforms[target] = { url: `https://storage.example/kestrane/releases/0.0.33/${files[target][0]}`, signature: "c2lnbmF0dXJl" };
  }
  writeFileSync(join(latest, "kestrane-latest.json"), JSON.stringify({ version: "0.0.33", platforms }));
  return root;
}

/** Sends the page's requests to the release storage (a build setting) to `serviceUrl`. */
export async function releaseStorageAt(page: Page, serviceUrl: string) {
  await page.route(
    (url) => url.pathname.startsWith("/kestrane/releases/") && url.origin !== new URL(serviceUrl).origin,
    (route) => {
      const url = new URL(route.request().url());
      return route.continue({ url: `${serviceUrl}${url.pathname}` });
    },
  );
}
