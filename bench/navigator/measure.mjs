// Builds the benchmark page with the UI's own Vite, serves it on 127.0.0.1 and times it in
// Debian's Chromium: the Library tree against plain nested lists, for 500, 5,000 and 20,000 items.
import { createReadStream } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, "../../ui");
const require = createRequire(join(ui, "package.json"));
const { build } = await import(require.resolve("vite"));
const { chromium } = require("@playwright/test");

const SIZES = [500, 5000, 20000];
const REPEATS = Number(process.env.BENCH_REPEATS ?? 5);

const out = await mkdtemp(join(tmpdir(), "kestrane-bench-navigator-"));
const modules = (name) => ({ find: new RegExp(`^${name}(/.*)?$`), replacement: `${join(ui, "node_modules", name)}$1` });
await build({
  root: here,
  logLevel: "warn",
  configFile: false,
  esbuild: { jsx: "automatic" },
  resolve: { alias: ["react-dom", "react-complex-tree", "react"].map(modules) },
  define: { "process.env.NODE_ENV": '"production"' },
  build: { outDir: out, emptyOutDir: true, modulePreload: { polyfill: false } },
});

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = createServer((request, response) => {
  const path = join(out, new URL(request.url, "http://x").pathname === "/" ? "index.html" : new URL(request.url, "http://x").pathname);
  if (!path.startsWith(out)) return response.writeHead(404).end();
  response.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" });
  createReadStream(path).on("error", () => response.end()).pipe(response);
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const url = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(url);
  await page.waitForFunction(() => "measure" in window);
  const results = {};
  for (const open of ["start", "all"]) {
    for (const size of SIZES) {
      for (const kind of ["library", "lists"]) {
        // One warm-up, then the median of the repeats.
        await page.evaluate(([k, n, o]) => window.measure(k, n, o), [kind, size, open]);
        const runs = [];
        for (let i = 0; i < REPEATS; i++) runs.push(await page.evaluate(([k, n, o]) => window.measure(k, n, o), [kind, size, open]));
        results[`${open}/${size}/${kind}`] = {
          draw: median(runs.map((r) => r.draw)),
          expand: median(runs.map((r) => r.expand)),
          rows: runs[0].rows,
        };
      }
    }
  }
  const ms = (value) => `${value.toFixed(1)} ms`.padStart(10);
  const ratio = (a, b) => `${(a / b).toFixed(2)}x`.padStart(7);
  for (const open of ["start", "all"]) {
    console.log(
      open === "start"
        ? "\nTree as drawn at start (first topic's folders open; rows drawn ~ items / 25):"
        : "\nEvery folder open but the last top-level one (rows drawn ~ items):",
    );
    console.log("   items    rows |  Library draw   lists draw  ratio | Library expand  lists expand  ratio");
    for (const size of SIZES) {
      const lib = results[`${open}/${size}/library`];
      const ref = results[`${open}/${size}/lists`];
      console.log(
        `${String(size).padStart(8)} ${String(lib.rows).padStart(7)} | ${ms(lib.draw)}   ${ms(ref.draw)} ${ratio(lib.draw, ref.draw)} | ${ms(lib.expand)}     ${ms(ref.expand)} ${ratio(lib.expand, ref.expand)}`,
      );
    }
    const a = results[`${open}/${SIZES[0]}/library`];
    const c = results[`${open}/${SIZES[2]}/library`];
    console.log(
      `  growth ${SIZES[0]} -> ${SIZES[2]} items (x${SIZES[2] / SIZES[0]}): Library draw x${(c.draw / a.draw).toFixed(1)}, expand x${(c.expand / a.expand).toFixed(1)}`,
    );
  }
  const goal = results["start/5000/library"].draw;
  console.log(`\nGoal: the 5,000-item tree drawn from its answer in under 100 ms: ${goal.toFixed(1)} ms (${goal < 100 ? "met" : "missed"}).`);
} finally {
  await browser.close();
  server.close();
  await rm(out, { recursive: true, force: true });
}
