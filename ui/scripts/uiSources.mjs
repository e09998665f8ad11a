// The files that the UI build reads (the same set as ui/CMakeLists.txt), and whether a built
// output is older than any of them.
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";

const SKIPPED = /^(node_modules|dist|dist-ssr|tests|e2e|test-results|playwright-report)$/;
const TOP_LEVEL = /\.(json|ts|tsx|js|mjs|html|css)$/;

function* filesUnder(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* filesUnder(path);
    else yield path;
  }
}

export function* uiSources(uiDir) {
  for (const entry of readdirSync(uiDir, { withFileTypes: true })) {
    const path = join(uiDir, entry.name);
    if (entry.isDirectory()) {
      if (!SKIPPED.test(entry.name)) yield* filesUnder(path);
    } else if (TOP_LEVEL.test(entry.name)) {
      yield path;
    }
  }
}

/** The first source newer than `output`, or null when the output is current (or missing: null too). */
export function newerSource(uiDir, output) {
  let built;
  try {
    built = statSync(output).mtimeMs;
  } catch {
    return null;
  }
  for (const source of uiSources(uiDir)) if (statSync(source).mtimeMs > built) return source;
  return null;
}
