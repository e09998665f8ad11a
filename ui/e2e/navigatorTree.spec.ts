// The Library tree by keyboard alone, where the focus goes after each change, a failed drop, and a
// Library of 20,000 items, against the reference service.
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "@playwright/test";
import { expect, expectAccessible, test } from "./fixtures";
import { client, library, row } from "./libraryHelpers";
import { seedLibrary } from "./librarySeed";

/** Waits for the tree fetch that follows a change. */
const treeFetch = (page: Page) => page.waitForRequest((r) => r.method() === "GET" && r.url().endsWith("/api/tree"));

test("Move to… by keyboard alone, with Enter on More actions", async ({ page, signIn, request, serviceUrl }) => {
  const { token } = await signIn();
  const service = client(request, serviceUrl, token);
  const alpha = await service.create("Alpha", "folder");
  await service.create("Beta", "folder");
  await service.create("One", "topic", alpha);
  await service.create("Two", "topic");
  await page.goto("/");
  await expect(row(page, "Two")).toBeVisible();

  // From the "Create Folder" button, Tab reaches the tree's first row.
  await page.getByRole("button", { name: "Create Folder" }).focus();
  await page.keyboard.press("Tab");
  await expect(row(page, "Alpha")).toBeFocused();
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await expect(row(page, "Two")).toBeFocused();
  await page.keyboard.press("Tab");
  await expect(row(page, "Two").getByRole("button", { name: "More actions" })).toBeFocused();
  await page.keyboard.press("Enter");
  const menu = page.getByRole("menu", { name: "More actions" });
  await expect(menu.getByRole("menuitem", { name: "Move to…" })).toBeFocused();
  await expectAccessible(page);
  await page.keyboard.press("Enter");

  const dialog = page.getByRole("dialog", { name: "Move to…" });
  await expect(dialog.getByRole("combobox", { name: "Search folders" })).toBeFocused();
  await expect(dialog.getByRole("option")).toHaveText(["Top level", "Alpha", "Beta"]);
  await page.keyboard.type("alp");
  await expect(dialog.getByRole("option")).toHaveText(["Alpha"]);
  await expectAccessible(page);
  await page.screenshot({ path: "e2e/screenshots/navigator-move-1280.png" });
  const fetched = treeFetch(page);
  await page.keyboard.press("Enter");
  await fetched;
  await expect(dialog).toHaveCount(0);
  expect(await service.tree()).toEqual([["Alpha", ["One", "Two"]], ["Beta", []]]);
  // The destination folder opens and the moved row takes the focus.
  await expect(row(page, "Alpha")).toHaveAttribute("aria-expanded", "true");
  await expect(row(page, "Two")).toBeFocused();

  // Space opens the menu too; Escape gives the focus back to its button.
  await page.keyboard.press("Tab");
  await page.keyboard.press(" ");
  await expect(menu).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(menu).toHaveCount(0);
  await expect(row(page, "Two").getByRole("button", { name: "More actions" })).toBeFocused();
});

test("the focus lands on the affected row after each change", async ({ page, signIn, request, serviceUrl }) => {
  const { token } = await signIn();
  const service = client(request, serviceUrl, token);
  await service.create("Keep", "topic");
  await service.create("Gone", "topic");
  await service.create("Last", "topic");
  await page.goto("/");
  await expect(row(page, "Last")).toBeVisible();

  // A new top-level folder.
  await page.getByRole("button", { name: "Create Folder" }).click();
  await page.getByPlaceholder("Folder Name...").fill("Made");
  await page.keyboard.press("Enter");
  await expect(row(page, "Made")).toBeFocused();

  // A subfolder: it lies inside a closed folder after the fetch, so its folder takes the focus.
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await page.getByRole("menuitem", { name: "Add Subfolder" }).press("Enter");
  await page.getByPlaceholder("Folder Name...").fill("Inner");
  await page.keyboard.press("Enter");
  await expect(row(page, "Made")).toHaveAttribute("aria-expanded", "false");
  await expect(row(page, "Made")).toBeFocused();

  // A deletion: the next row at the same level.
  await row(page, "Gone").hover();
  await row(page, "Gone").getByRole("button", { name: "More actions" }).click();
  await page.getByRole("menuitem", { name: "Delete" }).click();
  await page.getByRole("alertdialog").getByRole("button", { name: "Delete" }).click();
  await expect(row(page, "Gone")).toHaveCount(0);
  await expect(row(page, "Last")).toBeFocused();

  // A keyboard drag of the focused row, with nothing else selected: Last goes above Keep.
  await page.keyboard.press("Control+Shift+D");
  await expect(page.locator("#library-announcements")).toContainText("Dragging items Last");
  for (;;) {
    const said = (await page.locator("#library-announcements").textContent()) ?? "";
    if (said.startsWith("Drop above Keep")) break;
    await page.keyboard.press("ArrowUp");
    await expect(page.locator("#library-announcements")).not.toHaveText(said);
  }
  const fetched = treeFetch(page);
  await page.keyboard.press("Enter");
  await fetched;
  await expect.poll(() => service.tree()).toEqual(["Last", "Keep", ["Made", [["Inner", []]]]]);
  await expect(row(page, "Last")).toBeFocused();

  // Logout: "Sign In" takes the focus.
  await page.getByRole("button", { name: "Logout" }).click();
  await expect(page.getByRole("button", { name: "Sign In" })).toBeFocused();
});

test("a failed drop puts the row back at once, says why, and sends nothing more", async ({ page, signIn, request, serviceUrl, consoleWatch }) => {
  const { token } = await signIn();
  const service = client(request, serviceUrl, token);
  await service.create("Beta", "folder");
  await service.create("Two", "topic");
  await page.goto("/");
  await expect(row(page, "Two")).toBeVisible();

  // What the drop sends: reads are left out (the tree is counted below; the store's background
  // fill reads topics that it lacks whenever the page is idle).
  const sent: string[] = [];
  page.on("request", (r) => {
    if (r.url().includes("/api/") && r.method() !== "GET") sent.push(`${r.method()} ${new URL(r.url()).pathname}`);
  });
  let treeFetches = 0;
  page.on("request", (r) => {
    if (r.method() === "GET" && r.url().endsWith("/api/tree")) treeFetches += 1;
  });
  await page.route("**/api/topics/*", (route) =>
    route.request().method() === "PATCH" ? route.fulfill({ status: 500, json: { detail: "The folder is locked" } }) : route.fallback(),
  );
  consoleWatch.expectErrors(/^Failed to load resource: the server responded with a status of 500/, /^Drop failed /);
  await row(page, "Two").dragTo(row(page, "Beta"));
  const notice = page.getByRole("complementary", { name: "Sidebar" }).getByRole("alert");
  await expect(notice).toContainText('Could not move "Two"');
  await expect(notice).toContainText("The folder is locked");
  expect(sent).toEqual([expect.stringMatching(/^PATCH \/api\/topics\/\d+$/)]);
  expect(treeFetches).toBe(0);
  // The row is back at the top level, where the service still has it.
  await expect(row(page, "Two")).toHaveAttribute("aria-level", "1");
  expect(await service.tree()).toEqual([["Beta", []], "Two"]);
  await expectAccessible(page);
  await notice.getByRole("button", { name: "Dismiss" }).click();
  await expect(notice).toHaveCount(0);

  // The service stopped: the same, in words for a service that did not answer.
  await page.unroute("**/api/topics/*");
  await page.route("**/api/topics/*", (route) => (route.request().method() === "PATCH" ? route.abort("connectionrefused") : route.fallback()));
  consoleWatch.expectErrors(/^Failed to load resource: net::ERR_CONNECTION_REFUSED$/);
  await row(page, "Two").dragTo(row(page, "Beta"));
  await expect(notice).toContainText("The service could not be reached.");
  await expect(row(page, "Two")).toHaveAttribute("aria-level", "1");
});

test.describe("a Library of 20,000 topics", () => {
  const db = join(tmpdir(), `kestrane-e2e-library-${process.pid}-${Date.now()}.db`);
  test.use({ serviceOptions: { args: ["--db", db] } });

  test("draws only the rows in view, scrolls, and End reaches the last row", async ({ page, signIn }) => {
    test.setTimeout(180_000);
    const { user } = await signIn();
    seedLibrary(db, user.id, 20, 1000);
    await page.goto("/calendar");
    await expect(row(page, "Folder 19")).toBeVisible({ timeout: 60_000 });
    // From the bottom up, so that each opening leaves the next folder in view.
    for (const folder of ["Folder 19", "Folder 18", "Folder 01", "Folder 00"]) await row(page, folder).click();
    await expect(row(page, "Folder 00")).toHaveAttribute("aria-expanded", "true");
    const drawn = await library(page).getByRole("treeitem").count();
    expect(drawn).toBeLessThan(120);
    await expect(row(page, "Topic 00.0000")).toHaveAttribute("aria-level", "2");
    await expect(row(page, "Topic 00.0000")).toHaveAttribute("aria-posinset", "1");
    await expect(row(page, "Topic 00.0000")).toHaveAttribute("aria-setsize", "1000");

    await row(page, "Folder 00").focus();
    await page.keyboard.press("End");
    const last = row(page, "Topic 19.0999");
    await expect(last).toBeFocused();
    await expect(last).toBeInViewport();
    await expect(last).toHaveAttribute("aria-posinset", "1000");
    await expect(row(page, "Folder 00")).toHaveCount(0);
    await page.keyboard.press("Home");
    await expect(row(page, "Folder 00")).toBeFocused();
    // The focused row stays in the document while the list is scrolled away from it.
    await page.getByRole("complementary", { name: "Sidebar" }).locator(".sidebar__middle").evaluate((area) => area.scrollTo(0, area.scrollHeight));
    await expect(row(page, "Topic 19.0999")).toBeInViewport();
    await expect(row(page, "Folder 00")).toHaveCount(1);
    await expectAccessible(page);
  });
});
