// Runs the end-to-end tests (Playwright, Debian's Chromium) against the reference service
// named by $KESTRANE_DEVSERVICE; skips with a message when it is missing.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const service = process.env.KESTRANE_DEVSERVICE;
if (!service || !existsSync(service)) {
  console.log(`e2e: skipped, the reference service is missing (KESTRANE_DEVSERVICE=${service ?? ""})`);
  process.exit(0);
}
if (!existsSync(resolve(uiDir, "dist/index.html"))) {
  console.error("e2e: ui/dist is missing; run `npm run build` first");
  process.exit(1);
}
const result = spawnSync("npx", ["playwright", "test", "-c", "e2e/playwright.config.ts", ...process.argv.slice(2)], {
  cwd: uiDir,
  stdio: "inherit",
});
process.exit(result.status ?? 1);
