// Runs the topic workspace benchmark in Debian's Chromium; prints figures and ratios against
// references measured in the same run. Exit status 1 when a goal is missed or an event is lost.
import { createRequire } from "node:module";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, "../../ui");
// esbuild (Vite's bundler) and playwright-core come from the UI's own packages.
const require = createRequire(resolve(ui, "package.json"));
const { build } = require("esbuild");
const { chromium } = require("playwright-core");
const bundle = await build({
  entryPoints: [resolve(here, "entry.tsx")],
  outdir: resolve(here, "out"),
  bundle: true,
  write: false,
  format: "iife",
  jsx: "automatic",
  minify: true,
  nodePaths: [resolve(ui, "node_modules")],
  define: {
    "process.env.NODE_ENV": '"production"',
    __KESTRANE_SETTINGS__: JSON.stringify({ FAVICON_SERVICE_HOST: "", PUBLIC_APP_URL: "", GOOGLE_CLIENT_ID: "", GOOGLE_AUTH_HOST: "", RELEASE_STORAGE_URL: "", SUPPORT_EMAIL: "" }),
  },
  logLevel: "warning",
});
const script = bundle.outputFiles.find((file) => file.path.endsWith(".js")).text;
const style = bundle.outputFiles.find((file) => file.path.endsWith(".css"))?.text ?? "";

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
let failed = false;
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const origin = "http://bench.invalid";
  let body = "";
  await page.route(`${origin}/**`, (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === "/") return route.fulfill({ contentType: "text/html", body: "<!doctype html><meta charset=utf-8><body></body>" });
    if (url.pathname === "/api/topics/1/updates") return route.fulfill({ status: 200, contentType: "text/event-stream", body });
    return route.fulfill({ status: 404, body: "" });
  });
  await page.goto(`${origin}/`);
  await page.addStyleTag({ content: style });
  await page.addScriptTag({ content: script });

  const feed = await page.evaluate(() => window.bench.feed(7));
  const feedGoal = feed.feedMs < 100;
  console.log(
    `feed of 2,000 items from 50 sites: ${feed.feedMs.toFixed(1)} ms to group it and draw the first screenful ` +
      `(${feed.firstRows} rows rendered and laid out; goal < 100 ms) = ${(feed.feedMs / feed.bareMs).toFixed(2)}x ` +
      `all 2,000 as bare DOM rows (${feed.bareMs.toFixed(1)} ms) ${feedGoal ? "ok" : "MISSED"}; ` +
      `all 2,000 rows in the DOM after ${feed.allMs.toFixed(0)} ms, longest main-thread task meanwhile ` +
      `${feed.longestTaskMs.toFixed(0)} ms; a refresh of all rows ${feed.refreshMs.toFixed(1)} ms; ` +
      `a filter chip press ${feed.chipMs.toFixed(1)} ms`,
  );

  body = await page.evaluate(() => window.bench.streamText(10_000));
  const stream = await page.evaluate(() => window.bench.stream(10_000));
  const rate = (stream.handled / stream.ms) * 1000;
  const bareRate = (stream.bare / stream.bareMs) * 1000;
  const streamGoal = rate >= 5000 && stream.longestTaskMs <= 50 && stream.handled === stream.count;
  console.log(
    `stream of 10,000 events in one body: ${Math.round(rate)} events/s handled and drawn (goal >= 5,000) ` +
      `= ${(rate / bareRate).toFixed(2)}x the line reader alone (${Math.round(bareRate)} events/s); ` +
      `longest main-thread task ${stream.longestTaskMs.toFixed(0)} ms (goal <= 50); ` +
      `${stream.handled}/${stream.count} events handled ${streamGoal ? "ok" : "MISSED"}`,
  );
  failed = !feedGoal || !streamGoal;
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
