// Builds the UI into dist/: the client bundle, then one prerendered document per route, which
// preloads the scripts of its route's page.
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { build } from "vite";

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");
// ui/dist, unless KESTRANE_UI_OUT names another folder (a release tree builds into its own).
const dist = process.env.KESTRANE_UI_OUT ? resolve(process.env.KESTRANE_UI_OUT) : resolve(uiDir, "dist");
// The server bundle imports React from ui/node_modules, so it stays under ui/ (one per output).
const ssrDist = process.env.KESTRANE_UI_OUT
  ? resolve(uiDir, "node_modules/.cache/kestrane", `ssr-${createHash("sha256").update(dist).digest("hex").slice(0, 12)}`)
  : resolve(uiDir, "dist-ssr");
const mode = process.env.KESTRANE_UI_MODE || "production";

// Type errors (an icon name missing from ICON_NAMES among them) fail the build.
const typecheck = spawnSync(process.execPath, [resolve(uiDir, "node_modules/typescript/bin/tsc"), "--noEmit", "-p", uiDir], {
  stdio: "inherit",
});
if (typecheck.status !== 0) process.exit(typecheck.status ?? 1);

await build({ root: uiDir, mode, logLevel: "warn", build: { outDir: dist, emptyOutDir: true, manifest: true } });
// The bundle's manifest says which scripts each page needs; it is not served.
const manifest = JSON.parse(readFileSync(resolve(dist, ".vite/manifest.json"), "utf8"));
rmSync(resolve(dist, ".vite"), { recursive: true, force: true });
await build({
  root: uiDir,
  mode,
  logLevel: "warn",
  build: { ssr: resolve(uiDir, "frame/prerender.tsx"), outDir: ssrDist, emptyOutDir: true, copyPublicDir: false },
});

const template = readFileSync(resolve(dist, "index.html"), "utf8");
const { documents, pageSource, ready, renderDocument } = await import(pathToFileURL(resolve(ssrDist, "prerender.js")).href);
await ready;

/** The scripts a manifest entry needs, itself and the chunks it imports, in load order. */
function scriptsOf(key, into = new Set()) {
  const chunk = manifest[key];
  if (!chunk) throw new Error(`build: ${key} is not in the bundle's manifest`);
  for (const imported of chunk.imports ?? []) scriptsOf(imported, into);
  into.add(chunk.file);
  return into;
}
const loadedByEntry = scriptsOf("index.html");

/** Preload links for the scripts of a route's page that the entry does not load itself. */
function pagePreloads(pattern) {
  const source = pageSource(pattern);
  if (source === null) return "";
  if (!manifest[source]?.isDynamicEntry) throw new Error(`build: the page of ${pattern} (${source}) is not a script of its own`);
  return [...scriptsOf(source)]
    .filter((file) => !loadedByEntry.has(file))
    .map((file) => `\n    <link rel="modulepreload" crossorigin href="/${file}">`)
    .join("");
}

const escape = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");
for (const route of documents) {
  const html = template
    .replace("<!--kestrane:title-->", `<title>${escape(route.documentTitle)}</title>`)
    // Right after the entry's own tag, so that the page's scripts are asked for before the rest.
    .replace(/<script type="module"[^>]*><\/script>/, (entry) => `${entry}${pagePreloads(route.pattern)}`)
    .replace("<!--kestrane:route-->", escape(route.pattern))
    .replace("<!--kestrane:app-->", () => renderDocument(route));
  const target = resolve(dist, route.document);
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, html);
}
rmSync(ssrDist, { recursive: true, force: true });
