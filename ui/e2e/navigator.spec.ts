// The sidebar and its Library tree against the reference service: each test signs its own account
// in (the ancestor test the demo account) and checks the tree that the service answers.
import type { Locator, Page } from "@playwright/test";
import { expect, expectAccessible, test } from "./fixtures";
import { client, row } from "./libraryHelpers";

async function openMenu(page: Page, name: string): Promise<Locator> {
  await row(page, name).hover();
  await row(page, name).getByRole("button", { name: "More actions" }).first().click();
  return page.getByRole("menu", { name: "More actions" });
}

test.describe("with the demo account", () => {
  test.use({ serviceOptions: { demo: true } });

  test("starting on a topic two folders deep shows its folders expanded and its row active", async ({ page, signIn }) => {
    await signIn({ demo: "avery" });
    // "Eurozone Interest Rates" lies in Markets › Central Banks.
    await page.goto("/topic/3");
    const topic = row(page, "Eurozone Interest Rates");
    await expect(topic).toBeVisible();
    await expect(row(page, "Markets")).toHaveAttribute("aria-expanded", "true");
    await expect(row(page, "Central Banks")).toHaveAttribute("aria-expanded", "true");
    await expect(row(page, "Technology")).toHaveAttribute("aria-expanded", "false");
    await expect(topic).toHaveAttribute("aria-selected", "true");
    await expect(row(page, "Eurozone Interest Rates")).toHaveAttribute("aria-current", "page");
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: "e2e/screenshots/navigator-open-1280.png" });
    await expectAccessible(page);

    // The collapsed rail: icons only, nothing of the tree; expanding brings the tree back as it was.
    await page.getByRole("button", { name: "Collapse sidebar" }).click();
    await expect(page.getByText("Download App")).toHaveCount(0);
    await expect(page.getByRole("tree", { name: "Library" })).toHaveCount(0);
    await page.screenshot({ path: "e2e/screenshots/navigator-collapsed-1280.png" });
    await expectAccessible(page);
    await page.getByRole("button", { name: "Expand sidebar" }).click();
    await expect(topic).toHaveAttribute("aria-selected", "true");
    await expect(row(page, "Central Banks")).toHaveAttribute("aria-expanded", "true");
  });
});

test("create a folder and a subfolder", async ({ page, signIn, request, serviceUrl }) => {
  const { token } = await signIn();
  const service = client(request, serviceUrl, token);
  await page.goto("/");
  await expect(page.getByRole("heading", { name: "Library" })).toBeVisible();

  await page.getByRole("button", { name: "Create Folder" }).click();
  const field = page.getByPlaceholder("Folder Name...");
  await expect(field).toBeFocused();
  await field.fill("Research");
  await field.press("Enter");
  await expect(row(page, "Research")).toBeVisible();
  await expect(field).toHaveCount(0);

  const menu = await openMenu(page, "Research");
  await expect(menu.getByRole("menuitem")).toHaveText([/Add Subfolder$/, /Move to…$/, /Delete$/]);
  await expectAccessible(page);
  await menu.getByRole("menuitem", { name: "Add Subfolder" }).click();
  await expect(menu).toHaveCount(0);
  const subfolder = page.getByPlaceholder("Folder Name...");
  await expect(subfolder).toBeFocused();
  await subfolder.fill("Papers");
  await subfolder.press("Enter");
  await expect(row(page, "Research")).toBeVisible();
  await expect.poll(() => service.tree()).toEqual([["Research", [["Papers", []]]]]);
  // Every fetch starts the tree anew, folders closed.
  await expect(row(page, "Research")).toHaveAttribute("aria-expanded", "false");
});

test("deleting the open topic returns to /", async ({ page, signIn, request, serviceUrl }) => {
  const { token } = await signIn();
  const service = client(request, serviceUrl, token);
  const keep = await service.create("Keep", "topic");
  const gone = await service.create("Gone", "topic");
  await page.goto(`/topic/${gone}`);
  await expect(row(page, "Gone")).toHaveAttribute("aria-current", "page");

  const menu = await openMenu(page, "Gone");
  await expect(menu.getByRole("menuitem")).toHaveText([/Move to…$/, /Delete$/]);
  await menu.getByRole("menuitem", { name: "Delete" }).click();
  const dialog = page.getByRole("alertdialog", { name: "Delete Topic" });
  await expect(dialog).toContainText('Are you sure you want to delete "Gone"? This action cannot be undone.');
  await expectAccessible(page);
  await page.screenshot({ path: "e2e/screenshots/navigator-delete-1280.png" });
  await dialog.getByRole("button", { name: "Delete" }).click();
  await expect(page).toHaveURL(`${serviceUrl}/`);
  await expect(dialog).toHaveCount(0);
  await expect(row(page, "Keep")).toBeVisible();
  await expect(row(page, "Gone")).toHaveCount(0);
  expect(await service.tree()).toEqual(["Keep"]);
  expect(keep).toBeGreaterThan(0);
});

test("drag a topic into another folder and between rows", async ({ page, signIn, request, serviceUrl }) => {
  const { token } = await signIn();
  const service = client(request, serviceUrl, token);
  const alpha = await service.create("Alpha", "folder");
  await service.create("Beta", "folder");
  await service.create("One", "topic", alpha);
  await service.create("Two", "topic");
  await service.create("Three", "topic");
  await page.goto("/");
  await expect(row(page, "Three")).toBeVisible();

  // Onto the middle of folder Beta: Two becomes its last child.
  const onto = page.waitForRequest((r) => r.method() === "GET" && r.url().endsWith("/api/tree"));
  await row(page, "Two").dragTo(row(page, "Beta"));
  await onto;
  await expect(row(page, "Two")).toHaveCount(0);
  expect(await service.tree()).toEqual([["Alpha", ["One"]], ["Beta", ["Two"]], "Three"]);

  // On the line above One, inside the expanded folder Alpha: Three moves in before One.
  await row(page, "Alpha").click();
  await expect(row(page, "One")).toBeVisible();
  const box = (await row(page, "One").boundingBox())!;
  const between = page.waitForRequest((r) => r.method() === "GET" && r.url().endsWith("/api/tree"));
  await row(page, "Three").dragTo(row(page, "One"), { targetPosition: { x: box.width / 2, y: 2 } });
  await between;
  expect(await service.tree()).toEqual([["Alpha", ["Three", "One"]], ["Beta", ["Two"]]]);
});

test("type-ahead search moves the focus to the first matching row", async ({ page, signIn, request, serviceUrl }) => {
  const { token } = await signIn();
  const service = client(request, serviceUrl, token);
  for (const name of ["Alpha", "Beta", "Gamma Rays", "Delta"]) await service.create(name, "folder");
  await page.goto("/");
  await row(page, "Alpha").click();
  await page.keyboard.press("r");
  const search = page.getByRole("textbox", { name: "Search for items" });
  await expect(search).toBeFocused();
  await page.keyboard.type("ays");
  await expect(search).toHaveValue(/ays$/);
  await expect(row(page, "Gamma Rays")).toHaveAttribute("data-focused", "true");
  await expectAccessible(page);
  await page.keyboard.press("Escape");
  await expect(search).toHaveCount(0);
  await expect(row(page, "Gamma Rays")).toBeFocused();
});

test("the narrow-window overlay stays open on a topic click and closes on Calendar", async ({ page, signIn, request, serviceUrl }) => {
  const { token } = await signIn();
  const service = client(request, serviceUrl, token);
  const news = await service.create("Morning News", "topic");
  await page.setViewportSize({ width: 600, height: 800 });
  await page.goto("/");
  const sidebar = page.getByRole("complementary", { name: "Sidebar" });
  await page.getByRole("button", { name: "Menu" }).click();
  await expect(sidebar).toBeInViewport({ ratio: 1 });
  await row(page, "Morning News").click();
  await expect(page).toHaveURL(`${serviceUrl}/topic/${news}`);
  await page.waitForTimeout(350);
  await expect(sidebar).toBeInViewport({ ratio: 1 });
  await page.screenshot({ path: "e2e/screenshots/navigator-overlay-600.png" });
  await expectAccessible(page);
  await page.getByRole("link", { name: "Calendar" }).click();
  await expect(page).toHaveURL(`${serviceUrl}/calendar`);
  await expect(sidebar).not.toBeInViewport();
});
