// The files of a built page for a benchmark's loopback server: a path inside `root` is answered
// with its file and type; any other path (and "/") with `fallback`, as the deployment's router
// would, or 404 without one. Imported by the benchmarks' servers; not a benchmark of its own.
import { existsSync, readFileSync } from "node:fs";
import { extname, join, normalize } from "node:path";

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".svg": "image/svg+xml",
};

export function serveStatic(response, root, pathname, fallback = "index.html") {
  let file = normalize(join(root, pathname));
  if (!file.startsWith(root) || pathname === "/" || !existsSync(file)) {
    if (fallback === null) return response.writeHead(404).end();
    file = join(root, fallback);
  }
  try {
    const data = readFileSync(file);
    response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(data);
  } catch {
    response.writeHead(404).end();
  }
}
