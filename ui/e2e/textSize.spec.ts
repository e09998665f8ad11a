// Text size: the desktop window's zoom from the View menu and its keys, kept per user; and every
// page at 320 CSS pixels wide (reflow) and at 200% in the 800 by 600 window, where nothing needs
// horizontal scrolling and nothing is cut off at the right edge.
import type { Page } from "@playwright/test";
import { releaseFolder, releaseStorageAt } from "./releaseHelpers";
import { expect, signInAccount, switchStoredSignIn, test } from "./fixtures";

/** Elements drawn past the right edge of the viewport (or the page scrolling sideways). */
function overflowing(page: Page) {
  return page.evaluate(() => {
    const scroller = document.scrollingElement!;
    const past = [...document.querySelectorAll("body *")]
      .filter((element) => {
        const box = element.getBoundingClientRect();
        return box.width > 0 && box.right > window.innerWidth + 1 && getComputedStyle(element).visibility !== "hidden";
      })
      .map((element) => `${element.tagName.toLowerCase()}.${element.className}`);
    return { scrollsSideways: scroller.scrollWidth > scroller.clientWidth, past: past.slice(0, 5) };
  });
}

for (const [label, viewport, deviceScaleFactor] of [
  ["320 CSS pixels wide", { width: 320, height: 640 }, 1],
  ["200% in the 800 by 600 window", { width: 400, height: 300 }, 2],
] as const) {
  test.describe(label, () => {
    test.use({ serviceOptions: { demo: true, args: ["--releases", releaseFolder(["linux-x86_64", "windows-x86_64"])] }, viewport, deviceScaleFactor });

    test("every page reflows and its navigation opens", async ({ page, signIn, serviceUrl }) => {
      const { token } = await signIn({ demo: "avery" });
      await releaseStorageAt(page, serviceUrl);
      const tree = await (await page.request.get(`${serviceUrl}/api/tree`, { headers: { Authorization: `Bearer ${token}` } })).json();
      const topic = (tree.roots as Array<{ id: number; icon: string }>).find((node) => node.icon !== "folder");
      for (const route of ["/", "/calendar", "/alerts", "/help", "/download", `/topic/${topic!.id}`, "/no-such-page"]) {
        await page.goto(route);
        await expect(page.getByRole("heading", { level: 1 })).toBeVisible();
        expect(await overflowing(page), route).toEqual({ scrollsSideways: false, past: [] });
      }
      // The sidebar, folded away at this width, opens over the page and reaches the Library.
      await page.goto("/help");
      await page.getByRole("button", { name: "Menu", exact: true }).click();
      await expect(page.getByRole("tree", { name: "Library" }).getByRole("treeitem").first()).toBeVisible();
      expect(await overflowing(page)).toEqual({ scrollsSideways: false, past: [] });
    });
  });
}

test("the desktop window's zoom follows the View menu and Ctrl+=, Ctrl+-, Ctrl+0, and is kept for its user only", async ({ page, signIn, standInShell, request, serviceUrl }) => {
  const shell = await standInShell();
  await signIn();
  await page.goto("/help");
  await expect(page.getByRole("heading", { level: 1 })).toBeVisible();
  await expect(page.getByRole("button", { name: "Logout" })).toBeVisible();
  expect(await shell.zoomLevels()).toEqual([]); // Actual Size needs no call

  await shell.emit("view://zoom", "in");
  await shell.emit("view://zoom", "in");
  await expect.poll(() => shell.zoomLevels()).toEqual([1.1, 1.25]);
  await page.keyboard.press("Control+Equal");
  await page.keyboard.press("Control+Minus");
  await expect.poll(() => shell.zoomLevels()).toEqual([1.1, 1.25, 1.5, 1.25]);

  // The next start of the window comes back at the user's size.
  await page.reload();
  await expect(page.getByRole("button", { name: "Logout" })).toBeVisible();
  await expect.poll(() => shell.zoomLevels()).toEqual([1.25]);
  await page.keyboard.press("Control+0");
  await page.keyboard.press("Control+Equal");
  await expect.poll(() => shell.zoomLevels()).toEqual([1.25, 1, 1.1]);

  // Logging out gives Actual Size back; another account starts there too.
  await page.getByRole("button", { name: "Logout" }).click();
  await expect.poll(() => shell.zoomLevels()).toEqual([1.25, 1, 1.1, 1]);
  const other = await signInAccount(request, serviceUrl);
  await switchStoredSignIn(page, other);
  await page.reload();
  await expect(page.getByRole("button", { name: "Logout" })).toBeVisible();
  await page.getByRole("heading", { level: 1 }).click();
  expect(await shell.zoomLevels()).toEqual([]);
});
