import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { loadEnv, type Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { ICON_NAMES } from "./base/iconNames";
import { UI_EMOJI } from "./base/uiEmoji";

const uiDir = dirname(fileURLToPath(import.meta.url));
const iconFontSource = resolve(uiDir, "node_modules/material-symbols/material-symbols-outlined.woff2");
const cacheDir = resolve(uiDir, "node_modules/.cache/kestrane");

/** Settings a release build takes only from the environment: without them nobody can sign in. */
export const RELEASE_REQUIRED_SETTINGS = {
  PUBLIC_APP_URL: "the desktop sign-in has no callback address",
  GOOGLE_CLIENT_ID: 'sign-in shows "Google Client ID is not configured"',
} as const;

/**
 * Build settings: each may be given in the environment; development defaults point at devservice.
 * In release mode PUBLIC_APP_URL and GOOGLE_CLIENT_ID have no default (empty when not given).
 * An empty GOOGLE_AUTH_HOST means the web deployment itself (devservice's stand-in sign-in page);
 * an empty FAVICON_SERVICE_HOST means none (site icons fall back to their placeholder).
 */
export function buildSettings(mode: string, env: Record<string, string> = loadEnv(mode, uiDir, "")) {
  const release = mode === "release";
  const pick = (name: string, development: string, inRelease = development) => env[name] ?? (release ? inRelease : development);
  return {
    PUBLIC_APP_URL: pick("PUBLIC_APP_URL", "http://127.0.0.1:8787", ""),
    GOOGLE_CLIENT_ID: pick("GOOGLE_CLIENT_ID", "kestrane-dev", ""),
    GOOGLE_AUTH_HOST: pick("GOOGLE_AUTH_HOST", "", "https://accounts.google.com"),
    FAVICON_SERVICE_HOST: pick("FAVICON_SERVICE_HOST", "", "https://www.google.com"),
    RELEASE_STORAGE_URL: pick("RELEASE_STORAGE_URL", "http://127.0.0.1:8787"),
    SUPPORT_EMAIL: pick("SUPPORT_EMAIL", "support@kestrane.app"),
  };
}

/** The warning lines of a release build made without a required setting, one per missing setting. */
export function releaseSettingWarnings(mode: string, settings: ReturnType<typeof buildSettings>): string[] {
  if (mode !== "release") return [];
  return Object.entries(RELEASE_REQUIRED_SETTINGS)
    .filter(([name]) => !settings[name as keyof typeof RELEASE_REQUIRED_SETTINGS].trim())
    .map(([name, effect]) => `warning: release build without ${name}: ${effect}; set ${name} in the environment`);
}

/** Prints the release warnings once per build (the client bundle, not the prerender pass). */
function releaseSettingsCheck(mode: string, settings: ReturnType<typeof buildSettings>): Plugin {
  return {
    name: "kestrane-release-settings",
    apply: "build",
    configResolved(config) {
      if (config.build.ssr) return;
      for (const line of releaseSettingWarnings(mode, settings)) console.warn(line);
    },
  };
}

// Debian's interpreter, which carries python3-fonttools, ahead of any other python3 on PATH.
const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
const iconFontTarget = resolve(cacheDir, "material-symbols-outlined.woff2");
const emojiFontSource = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
const emojiFontTarget = resolve(cacheDir, "ui-emoji.woff2");

/** Runs a font cut unless the cut in place was made from the same inputs; returns the cut's path. */
function cutFont(script: string, source: string, target: string, args: string[]): string {
  const key = createHash("sha256").update(readFileSync(source)).update(readFileSync(script)).update(args.join(",")).digest("hex");
  const keyFile = `${target}.key`;
  if (!existsSync(target) || !existsSync(keyFile) || readFileSync(keyFile, "utf8") !== key) {
    mkdirSync(cacheDir, { recursive: true });
    execFileSync(python, [script, source, target, ...args], { stdio: "inherit" });
    writeFileSync(keyFile, key);
  }
  return target;
}

/** Cuts the icon font to the glyphs of ICON_NAMES. */
export function cutIconFont(): string {
  return cutFont(resolve(uiDir, "scripts/cut-icon-font.py"), iconFontSource, iconFontTarget, [...ICON_NAMES]);
}

/**
 * Cuts Debian's colour emoji font to the emoji that the UI itself writes, so that they draw on a
 * machine without an emoji font (emoji in the service's texts use the system's fonts).
 */
export function cutEmojiFont(): string {
  if (!existsSync(emojiFontSource))
    throw new Error(`${emojiFontSource} is missing: install the Debian package fonts-noto-color-emoji (scripts/setup does)`);
  return cutFont(resolve(uiDir, "scripts/cut-emoji-font.py"), emojiFontSource, emojiFontTarget, [UI_EMOJI.join("")]);
}

/** Makes the cut fonts before the style sheet that names them ("kestrane-icon-font", "kestrane-emoji-font") is built. */
function iconFont(): Plugin {
  return {
    name: "kestrane-icon-font",
    buildStart() {
      cutIconFont();
      cutEmojiFont();
    },
    configureServer() {
      cutIconFont();
      cutEmojiFont();
    },
  };
}

export default defineConfig(({ mode }) => {
  const settings = buildSettings(mode);
  return {
    root: uiDir,
    publicDir: "public",
    plugins: [react(), iconFont(), releaseSettingsCheck(mode, settings)],
    resolve: { alias: { "kestrane-icon-font": iconFontTarget, "kestrane-emoji-font": emojiFontTarget } },
    define: { __KESTRANE_SETTINGS__: JSON.stringify(settings) },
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
  };
});
