// The Chromium side of bench/launch/run, on the X display it is given:
//   node chromium.mjs profile <origin> <profile-dir>
//     signs the benchmarks' account in at the service (as its consent page does) into a new
//     profile for the web deployment at <origin>, then opens it until the Library's first row is
//     drawn and the tree is in the account's local store, and closes it: a profile signed in whose
//     store holds what a first start stored.
//   node chromium.mjs locate <origin> <profile-dir> <width> <height> <chromium flags...>
//     starts a Chromium --app window on the profile as a timed round does, with a debugging port,
//     and prints the first tree row's place on the screen as JSON {x, y, width, height}.
import { spawn } from "node:child_process";
import { signIn } from "../common/service.mjs";
import { CHROMIUM, FIRST_TREE_ROW, storedCount, uiRequire, waitUntil } from "../common/uiBench.mjs";

const { chromium } = uiRequire("playwright-core");
const [command, origin, profile, ...rest] = process.argv.slice(2);

if (command === "profile") {
  const { token, user } = await signIn(origin);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu"],
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    // The session keys, as the sign-in's callback page leaves them.
    await page.goto(`${origin}/auth/callback`, { waitUntil: "commit" });
    await page.evaluate(([t, u]) => {
      localStorage.setItem("token", t);
      localStorage.setItem("user", JSON.stringify(u));
    }, [token, user]);
    await page.goto(`${origin}/`);
    await page.locator(FIRST_TREE_ROW).first().waitFor({ timeout: 120_000 });
    await waitUntil(async () => (await storedCount(page, user.id, "tree")) > 0, "the tree in the local store");
  } finally {
    await context.close();
  }
} else if (command === "locate") {
  const [width, height, ...flags] = rest;
  const child = spawn(CHROMIUM, [`--app=${origin}/`, `--user-data-dir=${profile}`, "--remote-debugging-port=0", ...flags], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  try {
    const endpoint = await new Promise((resolve, reject) => {
      let text = "";
      const timer = setTimeout(() => reject(new Error("Chromium gave no debugging address within 60 s")), 60_000);
      child.stderr.on("data", (chunk) => {
        text += chunk;
        const match = /DevTools listening on (ws:\/\/\S+)/.exec(text);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
    });
    const browser = await chromium.connectOverCDP(endpoint);
    await waitUntil(() => browser.contexts()[0]?.pages().length > 0, "the app window's page", 60_000);
    const page = browser.contexts()[0].pages()[0];
    await page.locator(FIRST_TREE_ROW).first().waitFor({ timeout: 120_000 });
    const place = await page.evaluate((row) => {
      const box = document.querySelector(row).getBoundingClientRect();
      // The window's frame: the same border on the sides and at the bottom, the title bar on top.
      const side = (window.outerWidth - window.innerWidth) / 2;
      const left = window.screenX + side;
      const top = window.screenY + window.outerHeight - window.innerHeight - side;
      return { x: Math.round(left + box.x), y: Math.round(top + box.y), width: Math.round(box.width), height: Math.round(box.height), window: [window.outerWidth, window.outerHeight] };
    }, FIRST_TREE_ROW);
    console.log(JSON.stringify(place));
    await browser.close().catch(() => {});
  } finally {
    child.kill("SIGTERM");
    await new Promise((done) => (child.exitCode !== null ? done() : child.once("exit", done)));
  }
} else {
  console.error("usage: chromium.mjs profile <origin> <dir> | locate <origin> <dir> <width> <height> [flags...]");
  process.exit(2);
}
