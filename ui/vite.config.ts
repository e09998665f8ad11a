import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { loadEnv, type Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { ICON_NAMES } from "./base/iconNames";

const uiDir = dirname(fileURLToPath(import.meta.url));
const iconFontSource = resolve(uiDir, "node_modules/material-symbols/material-symbols-outlined.woff2");
const cacheDir = resolve(uiDir, "node_modules/.cache/kestrane");

/**
 * Build settings: each may be given in the environment; development defaults point at devservice.
 * An empty GOOGLE_AUTH_HOST means the web deployment itself (devservice's stand-in sign-in page);
 * an empty FAVICON_SERVICE_HOST means none (site icons fall back to their placeholder).
 */
function buildSettings(mode: string) {
  const env = loadEnv(mode, uiDir, "");
  const release = mode === "release";
  const pick = (name: string, fallback: string) => env[name] ?? fallback;
  return {
    PUBLIC_APP_URL: pick("PUBLIC_APP_URL", "http://127.0.0.1:8787"),
    GOOGLE_CLIENT_ID: pick("GOOGLE_CLIENT_ID", "kestrane-dev"),
    GOOGLE_AUTH_HOST: pick("GOOGLE_AUTH_HOST", release ? "https://accounts.google.com" : ""),
    FAVICON_SERVICE_HOST: pick("FAVICON_SERVICE_HOST", release ? "https://www.google.com" : ""),
    RELEASE_STORAGE_URL: pick("RELEASE_STORAGE_URL", "http://127.0.0.1:8787"),
    SUPPORT_EMAIL: pick("SUPPORT_EMAIL", "support@kestrane.app"),
  };
}

// Debian's interpreter, which carries python3-fonttools, ahead of any other python3 on PATH.
const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
const iconFontTarget = resolve(cacheDir, "material-symbols-outlined.woff2");

/** Cuts the icon font to the glyphs of ICON_NAMES, unless the cut in place was made from the same inputs. */
export function cutIconFont(): string {
  const script = resolve(uiDir, "scripts/cut-icon-font.py");
  const key = createHash("sha256")
    .update(readFileSync(iconFontSource))
    .update(readFileSync(script))
    .update(ICON_NAMES.join(","))
    .digest("hex");
  const keyFile = `${iconFontTarget}.key`;
  if (!existsSync(iconFontTarget) || !existsSync(keyFile) || readFileSync(keyFile, "utf8") !== key) {
    mkdirSync(cacheDir, { recursive: true });
    execFileSync(python, [script, iconFontSource, iconFontTarget, ...ICON_NAMES], { stdio: "inherit" });
    writeFileSync(keyFile, key);
  }
  return iconFontTarget;
}

/** Makes the cut icon font before the style sheet that names it ("kestrane-icon-font") is built. */
function iconFont(): Plugin {
  return {
    name: "kestrane-icon-font",
    buildStart() {
      cutIconFont();
    },
    configureServer() {
      cutIconFont();
    },
  };
}

export default defineConfig(({ mode }) => ({
  root: uiDir,
  publicDir: "public",
  plugins: [react(), iconFont()],
  resolve: { alias: { "kestrane-icon-font": iconFontTarget } },
  define: { __KESTRANE_SETTINGS__: JSON.stringify(buildSettings(mode)) },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  server: {
    port: 3000,
    proxy: { "/api": "http://127.0.0.1:8787", "/o/oauth2": "http://127.0.0.1:8787" },
  },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/setup.ts"],
    restoreMocks: true,
    // A shared machine under load: a font cut or a first render may take seconds.
    testTimeout: 30_000,
  },
}));
