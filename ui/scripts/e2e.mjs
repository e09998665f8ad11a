// Runs the end-to-end tests (Playwright, Debian's Chromium) against the reference service
// named by $KESTRANE_DEVSERVICE; skips with a message when it is missing.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { newerSource } from "./uiSources.mjs";

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const service = process.env.KESTRANE_DEVSERVICE;
if (!service || !existsSync(service)) {
  console.log(`e2e: skipped, the reference service is missing (KESTRANE_DEVSERVICE=${service ?? ""})`);
  process.exit(0);
}
// The tests run against ui/dist: build it first when it is missing or older than a source.
const built = resolve(uiDir, "dist/index.html");
const newer = existsSync(built) ? newerSource(uiDir, built) : null;
if (!existsSync(built) || newer) {
  console.log(`e2e: building the UI first (${newer ? `${relative(uiDir, newer)} is newer than ui/dist` : "ui/dist is missing"})`);
  const build = spawnSync(process.execPath, [resolve(uiDir, "scripts/build.mjs")], { cwd: uiDir, stdio: "inherit" });
  if (build.status !== 0) process.exit(build.status ?? 1);
}
const result = spawnSync("npx", ["playwright", "test", "-c", "e2e/playwright.config.ts", ...process.argv.slice(2)], {
  cwd: uiDir,
  stdio: "inherit",
});
process.exit(result.status ?? 1);
