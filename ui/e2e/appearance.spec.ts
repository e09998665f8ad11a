// The dark scheme on every page (axe-core's contrast checks in it), and the user's pick of
// System, Light or Dark kept for that user.
import type { Page } from "@playwright/test";
import { releaseFolder, releaseStorageAt } from "./releaseHelpers";
import { expect, expectAccessible, signInAccount, switchStoredSignIn, test } from "./fixtures";

const background = (page: Page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
const DARK_BODY = "rgb(21, 23, 28)";
const LIGHT_BODY = "rgb(255, 255, 255)";

test.describe("the dark scheme", () => {
  test.use({ serviceOptions: { demo: true, args: ["--releases", releaseFolder(["linux-x86_64", "windows-x86_64"])] }, colorScheme: "dark" });

  test("every page and open state meets AA contrast when the system is dark", async ({ page, signIn, serviceUrl }) => {
    const { token } = await signIn({ demo: "avery" });
    await releaseStorageAt(page, serviceUrl);
    const tree = await (await page.request.get(`${serviceUrl}/api/tree`, { headers: { Authorization: `Bearer ${token}` } })).json();
    const topic = (tree.roots as Array<{ id: number; icon: string }>).find((node) => node.icon !== "folder");
    expect(topic).toBeDefined();
    const routes = ["/", "/calendar", "/alerts", "/help", "/download", `/topic/${topic!.id}`, "/no-such-page"];
    for (const route of routes) {
      await page.goto(route);
      await expect(page.getByRole("heading", { level: 1 })).toBeVisible();
      await expect(page.getByRole("tree", { name: "Library" }).getByRole("treeitem").first()).toBeVisible();
      expect(await background(page), route).toBe(DARK_BODY);
      await expectAccessible(page);
    }
    await page.getByRole("button", { name: "Appearance" }).click();
    await expect(page.getByRole("radio", { name: "System" })).toBeChecked();
    await expect(page.getByRole("radio", { name: "System" })).toBeFocused();
    await expectAccessible(page);
    await page.keyboard.press("Escape");
    await expect(page.getByRole("radio", { name: "System" })).toHaveCount(0);
    await expect(page.getByRole("button", { name: "Appearance" })).toBeFocused();
  });
});

test.describe("the user's pick", () => {
  test.use({ colorScheme: "light" });

  test("wins over the system's scheme, is kept for its user only, and is chosen by keyboard", async ({ page, signIn, request, serviceUrl }) => {
    await signIn();
    await page.goto("/help");
    await expect(page.getByRole("heading", { level: 1 })).toBeVisible();
    expect(await background(page)).toBe(LIGHT_BODY);
    // Following the system: its switch shows at once, while the page is open.
    await page.emulateMedia({ colorScheme: "dark" });
    expect(await background(page)).toBe(DARK_BODY);
    await page.emulateMedia({ colorScheme: "light" });

    await page.getByRole("button", { name: "Appearance" }).focus();
    await page.keyboard.press("Enter");
    await expect(page.getByRole("radio", { name: "System" })).toBeFocused();
    await page.keyboard.press("ArrowDown"); // Light
    await page.keyboard.press("ArrowDown"); // Dark
    await expect(page.getByRole("radio", { name: "Dark" })).toBeChecked();
    await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
    expect(await background(page)).toBe(DARK_BODY);

    await page.reload();
    await expect(page.getByRole("heading", { level: 1 })).toBeVisible();
    await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");

    // Another account on this page follows the system until it picks for itself.
    await page.getByRole("button", { name: "Logout" }).click();
    await expect(page.locator("html")).not.toHaveAttribute("data-theme", /.*/);
    const other = await signInAccount(request, serviceUrl);
    await switchStoredSignIn(page, other);
    await page.reload();
    await expect(page.getByRole("button", { name: "Logout" })).toBeVisible();
    await expect(page.locator("html")).not.toHaveAttribute("data-theme", /.*/);
    expect(await background(page)).toBe(LIGHT_BODY);
  });
});

test("the desktop window's frame follows the theme the page shows", async ({ page, signIn, standInShell }) => {
  const shell = await standInShell();
  await page.emulateMedia({ colorScheme: "dark" });
  await signIn();
  await page.goto("/help");
  await expect(page.getByRole("heading", { level: 1 })).toBeVisible();
  await expect.poll(() => shell.windowThemes()).toEqual(["dark"]);
  await page.emulateMedia({ colorScheme: "light" });
  await expect.poll(() => shell.windowThemes()).toEqual(["dark", "light"]);
  await page.getByRole("button", { name: "Appearance" }).click();
  await page.getByRole("radio", { name: "Dark" }).check();
  await expect.poll(() => shell.windowThemes()).toEqual(["dark", "light", "dark"]);
});
