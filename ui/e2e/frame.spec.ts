import { expect, expectAccessible, SIGNED_OUT_TREE_FETCH, test } from "./fixtures";
import { releaseFolder, releaseStorageAt } from "./releaseHelpers";

// Every test here loads signed out. The download page reads the latest release from the release
// storage, which this test's service stands in for.
test.use({ serviceOptions: { args: ["--releases", releaseFolder(["linux-x86_64", "windows-x86_64"])] } });
test.beforeEach(async ({ consoleWatch, page, serviceUrl }) => {
  consoleWatch.expectErrors(...SIGNED_OUT_TREE_FETCH);
  await releaseStorageAt(page, serviceUrl);
});
// The release storage is a setting of its own (another host in a release), not an outside request.
const RELEASE_STORAGE_PATH = "/kestrane/releases/";
const CALENDAR_SIGNED_OUT = /^Failed to fetch calendar events: /;
// Signed out, the topic page's load is refused (401): it says so on the console and on the page.
const TOPIC_SIGNED_OUT = /^Failed to load topic: /;

const pages: Array<[string, string, string]> = [
  ["/", "Kestrane - AI News Agent", "home"],
  ["/calendar", "Calendar - Kestrane", "calendar"],
  ["/download", "Download Kestrane App", "download"],
  // A full load of a route without a title of its own: its document's title.
  ["/help", "Kestrane - AI News Agent", "help"],
  ["/topic/17", "Kestrane - AI News Agent", "topic"],
  ["/no/such/page", "404: This page could not be found", "not-found"],
];

test("every route draws in the frame with its title, without errors or outside requests", async ({ page, serviceUrl, consoleWatch }) => {
  consoleWatch.expectErrors(CALENDAR_SIGNED_OUT, TOPIC_SIGNED_OUT);
  test.slow(); // six full loads, each with a screenshot and an accessibility check
  const outside: string[] = [];
  page.on("request", (request) => {
    const url = request.url();
    if (!url.startsWith(serviceUrl) && !url.startsWith("data:") && !new URL(url).pathname.startsWith(RELEASE_STORAGE_PATH)) outside.push(url);
  });
  for (const [path, title, name] of pages) {
    await page.goto(path);
    await expect(page.getByRole("complementary", { name: "Sidebar" })).toBeVisible();
    if (title) await expect(page).toHaveTitle(title);
    if (name === "topic") await expect(page.getByText("Failed to load topic")).toBeVisible();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: `e2e/screenshots/${name}-1280.png` });
    await expectAccessible(page);
    if (path === "/calendar") await expect.poll(() => consoleWatch.errors.some((l) => CALENDAR_SIGNED_OUT.test(l))).toBe(true);
  }
  expect(outside).toEqual([]);
  // Both faces come from the UI's own assets, the icons as ligatures.
  const fonts = await page.evaluate(async () => {
    await document.fonts.ready;
    return [document.fonts.check('16px "Inter"', "Kestrane"), document.fonts.check('24px "Material Symbols Outlined"', "menu")];
  });
  expect(fonts).toEqual([true, true]);
  const menuWidth = await page.evaluate(() => {
    const icon = [...document.querySelectorAll(".icon")].find((e) => e.textContent === "dashboard") as HTMLElement;
    return icon.getBoundingClientRect().width;
  });
  expect(menuWidth).toBeLessThan(24);
});

test("a deep location answered with the home document shows its page and keeps the query", async ({ page, serviceUrl, consoleWatch }) => {
  consoleWatch.expectErrors(TOPIC_SIGNED_OUT);
  await page.goto("/topic/17?view=feed&x=1");
  await expect(page.getByText("Failed to load topic")).toBeVisible();
  await expect(page.getByRole("button", { name: "Share" })).toHaveCount(0);
  await expect(page).toHaveURL(`${serviceUrl}/topic/17?view=feed&x=1`);
  await page.getByRole("button", { name: "Help Center" }).click();
  await expect(page).toHaveURL(`${serviceUrl}/help`);
  await expect(page.getByRole("heading", { name: "Help Center" })).toBeVisible();
});

test("the not-found page", async ({ page }) => {
  await page.goto("/topics");
  await expect(page.getByRole("heading", { name: "404" })).toBeVisible();
  await expect(page.getByText("This page could not be found.")).toBeVisible();
  await expect(page).toHaveTitle("404: This page could not be found");
  await expect(page.getByRole("button", { name: "Menu" })).toHaveCount(0);
});

test("narrow window: menu button, overlay and backdrop", async ({ page, consoleWatch }) => {
  consoleWatch.expectErrors(CALENDAR_SIGNED_OUT);
  await page.setViewportSize({ width: 600, height: 800 });
  await page.goto("/calendar");
  const sidebar = page.getByRole("complementary", { name: "Sidebar" });
  const backdrop = page.getByTestId("sidebar-backdrop");
  await expect(sidebar).not.toBeInViewport();
  await page.screenshot({ path: "e2e/screenshots/calendar-600.png" });

  await page.getByRole("button", { name: "Menu" }).click();
  await expect(backdrop).toBeVisible();
  await expect(sidebar).toBeInViewport({ ratio: 1 });
  await page.waitForTimeout(350);
  await page.screenshot({ path: "e2e/screenshots/overlay-600.png" });
  await expectAccessible(page);

  await backdrop.click({ position: { x: 500, y: 400 } });
  await expect(backdrop).toHaveCount(0);
  await expect(sidebar).not.toBeInViewport();

  await page.getByRole("button", { name: "Menu" }).click();
  await expect(backdrop).toBeVisible();
  await page.setViewportSize({ width: 1280, height: 800 });
  await expect(backdrop).toBeHidden();
  await expect(page.getByRole("button", { name: "Menu" })).toBeHidden();

  // The help page too has the way to the sidebar on a narrow window.
  await page.setViewportSize({ width: 600, height: 800 });
  await page.goto("/help");
  await expect(page.getByRole("button", { name: "Menu" })).toBeVisible();
});

test("the running UI takes over each route's own document and re-renders a borrowed one", async ({ page, consoleWatch }) => {
  test.slow(); // six full loads
  consoleWatch.expectErrors(CALENDAR_SIGNED_OUT, TOPIC_SIGNED_OUT);
  // Remember the frame element as the parser makes it, before any script runs.
  await page.addInitScript(() => {
    const observer = new MutationObserver(() => {
      const frame = document.querySelector(".main-layout");
      if (frame) {
        (window as unknown as { prerendered: Element }).prerendered = frame;
        observer.disconnect();
      }
    });
    observer.observe(document, { childList: true, subtree: true });
  });
  const kept = async () => {
    await expect(page.getByRole("complementary", { name: "Sidebar" })).toBeVisible();
    await page.waitForLoadState("load");
    return page.evaluate(() => document.querySelector(".main-layout") === (window as unknown as { prerendered: Element }).prerendered);
  };
  for (const path of ["/", "/calendar", "/help", "/download", "/auth/callback"]) {
    await page.goto(path);
    expect(await kept(), path).toBe(true);
    if (path === "/calendar") await expect.poll(() => consoleWatch.errors.some((l) => CALENDAR_SIGNED_OUT.test(l))).toBe(true);
  }
  // The host answers these with the home document: the UI renders the right page afresh.
  await page.goto("/topic/17");
  expect(await kept()).toBe(false);
  await expect(page.getByText("Failed to load topic")).toBeVisible();
  await expect(page.getByRole("button", { name: "Share" })).toHaveCount(0);
});

test("a page that throws shows the error page inside the frame, and the sidebar still navigates", async ({ page, consoleWatch }) => {
  // The not-found page is made to throw while drawing, by rewriting the UI's script that holds it
  // as it loads.
  let rewritten = 0;
  await page.route("**/assets/*.js", async (route) => {
    const response = await route.fetch();
    const script = await response.text();
    const failing = script.replace('"This page could not be found."', '(()=>{throw new Error("page failed to draw")})()');
    if (failing !== script) rewritten++;
    await route.fulfill({ response, body: failing });
  });
  consoleWatch.expectErrors(/page failed to draw/, CALENDAR_SIGNED_OUT);
  await page.goto("/no/such/page");
  expect(rewritten).toBe(1);
  // The calendar's signed-out failure is an alert too: the error page's own is found by its text.
  const alert = page.getByRole("alert").filter({ hasText: "Application error" });
  await expect(alert).toHaveText(
    "Application error: a client-side exception has occurred (see the browser console for more information).",
  );
  await expect(page.locator(".content-column").getByRole("alert")).toBeVisible();
  const sidebar = page.getByRole("complementary", { name: "Sidebar" });
  await expect(sidebar).toBeVisible();
  await page.screenshot({ path: "e2e/screenshots/error-page-1280.png" });
  await expectAccessible(page);

  await sidebar.getByRole("link", { name: "Calendar" }).click();
  await expect(page).toHaveURL(/\/calendar$/);
  await expect(page.getByRole("navigation", { name: "Breadcrumb" })).toHaveText("Calendar");
  await expect(alert).toHaveCount(0);
  // The calendar page ran: its signed-out fetch fails and says so.
  await expect.poll(() => consoleWatch.errors.some((line) => CALENDAR_SIGNED_OUT.test(line))).toBe(true);
});
