import { defineConfig } from "@playwright/test";

export default defineConfig({
  testDir: ".",
  testMatch: "*.spec.ts",
  // Deadlines for a busy machine; a passing step returns as soon as its condition holds.
  timeout: 120_000,
  expect: { timeout: 20_000 },
  // One browser at a time unless the caller knows the cores are free (scripts/test, once the
  // native tests are done).
  workers: Number(process.env.KESTRANE_E2E_WORKERS) || 1,
  retries: 0,
  reporter: [["list"]],
  outputDir: "../test-results",
  use: {
    headless: true,
    launchOptions: {
      executablePath: "/usr/bin/chromium",
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
    viewport: { width: 1280, height: 800 },
  },
});
