// Keyboard alone at the desktop window's size (800 by 600): opening topics from the Library, where
// the focus goes after a jump or a closed field, a feed that is one Tab stop and keeps the focus
// while live items arrive, the shortcuts dialog from anywhere, and a long topic name in the header.
import type { Page } from "@playwright/test";
import { expect, expectAccessible, test } from "./fixtures";
import { client, row } from "./libraryHelpers";

test.use({ viewport: { width: 800, height: 600 } });

/** Presses Tab until the focused element matches `selector`; fails after `limit` presses. */
async function tabUntil(page: Page, selector: string, limit = 80) {
  for (let i = 0; i < limit; i++) {
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
    await page.keyboard.press("Tab");
  }
  throw new Error(`Tab never reached ${selector}`);
}


test("Library: Enter opens a topic or a folder, Space selects; Escape in the new-folder field returns to Create Folder", async ({
  page,
  signIn,
  request,
  serviceUrl,
}) => {
  const { token } = await signIn();
  const service = client(request, serviceUrl, token);
  const folder = await service.create("Reading", "folder");
  await service.create("Inside", "topic", folder);
  const second = await service.create("Second", "topic");
  await page.goto("/");
  await expect(row(page, "Second")).toBeVisible();

  await page.getByRole("button", { name: "Create Folder" }).focus();
  await page.keyboard.press("Tab");
  await expect(row(page, "Reading")).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(row(page, "Reading")).toHaveAttribute("aria-expanded", "true");
  await page.keyboard.press("ArrowDown");
  await expect(row(page, "Inside")).toBeFocused();
  // Space selects and opens nothing.
  await page.keyboard.press(" ");
  await expect(row(page, "Inside")).toHaveAttribute("aria-selected", "true");
  await expect(page).toHaveURL(/\/$/);
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(new RegExp(`/topic/${second}$`));
  await expect(page.getByRole("heading", { level: 1, name: "Second" })).toBeVisible();
  await expect(row(page, "Second")).toBeFocused();
  await expect(row(page, "Second")).toHaveAttribute("aria-current", "page");

  // The top-level field: Escape closes it, and the focus goes back to its button.
  await page.getByRole("button", { name: "Create Folder" }).focus();
  await page.keyboard.press("Enter");
  const field = page.getByPlaceholder("Folder Name...");
  await expect(field).toBeFocused();
  await page.keyboard.type("Draft");
  await page.keyboard.press("Escape");
  await expect(field).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Create Folder" })).toBeFocused();
});

test("Ctrl+K: the focus goes to the new page's heading, not back to the row that had it", async ({ page, signIn, request, serviceUrl }) => {
  const { token } = await signIn();
  const service = client(request, serviceUrl, token);
  await service.create("Harbour Logistics", "topic");
  await page.goto("/");
  await expect(row(page, "Harbour Logistics")).toBeVisible();
  await page.getByRole("button", { name: "Create Folder" }).focus();
  await page.keyboard.press("Tab");
  await expect(row(page, "Harbour Logistics")).toBeFocused();

  for (const [typed, heading] of [
    ["harbour", "Harbour Logistics"],
    ["calendar", /^\w+ \d{4}$/],
    ["help", "Help Center"],
  ] as const) {
    await page.keyboard.press("Control+k");
    const box = page.getByRole("combobox", { name: "Search topics, sources, or insights" });
    await box.fill(typed);
    await expect(page.getByRole("option").first()).toBeVisible();
    await page.keyboard.press("Enter");
    await expect(page.getByRole("heading", { level: 1, name: heading })).toBeFocused();
  }
});

test.describe("a demo topic", () => {
  test.use({ serviceOptions: { demo: true, args: ["--rescan-seconds", "3"] } });

  test("the feed is one Tab stop whose links the arrows reach, and live items never drop the focus", async ({ page, signIn }) => {
    await signIn({ demo: "avery" });
    await page.goto("/");
    await expect(page.getByRole("treeitem", { name: /Markets/ })).toBeVisible();
    await page.keyboard.press("Control+k");
    await page.getByRole("combobox", { name: "Search topics, sources, or insights" }).fill("offshore wind");
    await expect(page.getByRole("option").first()).toContainText("Offshore Wind Projects");
    await page.keyboard.press("Enter");
    await expect(page.getByRole("heading", { level: 1, name: "Offshore Wind Projects" })).toBeFocused();

    // Items arrive every 3 s, each round one on top and one further down by its time (follow-ups
    // of the topic's stories, told again: they join their story's row), among the rows drawn with
    // the page: the focus rests on one of those, at once, and stays on it.
    const rows = page.locator("article.feed-item:not([hidden])");
    await expect(rows.nth(6)).toBeAttached();
    await tabUntil(page, "article.feed-item");
    for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowDown");
    const onRow = () => page.evaluate(() => document.activeElement?.matches("article.feed-item") ?? false);
    // The row's own title: a retelling of its story that arrives adds "+1 site" to the row.
    const focusedTitle = () => page.evaluate(() => document.activeElement?.querySelector("h3")?.textContent ?? "");
    const title = await focusedTitle();
    for (let round = 0; round < 2; round++) {
      await page.waitForResponse((r) => /\/api\/topics\/\d+$/.test(r.url()) && r.request().method() === "GET");
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
      expect(await onRow()).toBe(true);
      expect(await focusedTitle()).toBe(title);
    }

    // New rows come on top: the row is known by its key.
    await page.keyboard.press("Home");
    const rowKey = () => page.evaluate(() => document.activeElement?.closest<HTMLElement>("article.feed-item")?.dataset.key ?? null);
    const key = await rowKey();
    // Tab leaves the feed in one press, and Shift+Tab comes back to the same row.
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.closest(".feed-list"))).toBeNull();
    await page.keyboard.press("Shift+Tab");
    expect(await onRow()).toBe(true);
    expect(await rowKey()).toBe(key);

    // Right arrow goes to the row's links, one by one; Escape back to the row.
    const onLink = () =>
      page.evaluate(() => [...(document.activeElement?.closest("article")?.querySelectorAll("a[href]") ?? [])].indexOf(document.activeElement as HTMLAnchorElement));
    await page.keyboard.press("ArrowRight");
    expect(await onLink()).toBe(0);
    await page.keyboard.press("ArrowRight");
    expect(await onLink()).toBe(1);
    expect(await rowKey()).toBe(key);
    await expectAccessible(page);
    await page.keyboard.press("Escape");
    expect(await onRow()).toBe(true);
    expect(await rowKey()).toBe(key);

    // The follow-ups that arrived tell stories already in the feed: their rows show once, with
    // "+1 site" (a button the arrow keys reach like a link), which opens the other tellings.
    const more = page.locator("article.feed-item:not([hidden]) button.feed-item__more").first();
    await expect(more).toHaveAccessibleName(/^\+\d+ sites?$/);
    await more.click();
    await expect(page.getByRole("list", { name: "The same story from other sites" }).first().getByRole("link").first()).toBeVisible();
    await expectAccessible(page);
  });
});

test("the shortcuts dialog: from the Help page and with Ctrl+/, every shortcut at 800 by 600 without scrolling", async ({
  page,
  signIn,
}) => {
  await signIn();
  await page.goto("/help");
  await expect(page.getByRole("heading", { name: "Help Center" })).toBeVisible();
  // A single character opens nothing outside the feed.
  await page.keyboard.press("?");
  const dialog = page.getByRole("dialog", { name: "Keyboard shortcuts" });
  await expect(dialog).toHaveCount(0);

  await tabUntil(page, ".help__shortcuts");
  await page.keyboard.press("Enter");
  await expect(dialog).toBeVisible();
  for (const group of ["Everywhere", "Search", "Library", "Topic feed", "Calendar"]) await expect(dialog.getByRole("heading", { name: group })).toBeVisible();
  for (const text of ["Ctrl", "Find a row by its title", "Move the row", "List the day's events", "Open the item's article", "Show these shortcuts"])
    await expect(dialog).toContainText(text);
  await page.evaluate(() => document.fonts.ready);
  const box = await dialog.evaluate((el) => ({ bottom: el.getBoundingClientRect().bottom, scrolls: el.scrollHeight > el.clientHeight }));
  expect(box.scrolls).toBe(false);
  expect(box.bottom).toBeLessThanOrEqual(600);
  await page.screenshot({ path: "e2e/screenshots/shortcuts-help-800.png" });
  await expectAccessible(page);
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Keyboard shortcuts" })).toBeFocused();

  await page.keyboard.press("Control+/");
  await expect(dialog).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);
});

test("a long topic name ends in an ellipsis before the Share, Star and Help buttons", async ({ page, signIn, request, serviceUrl }) => {
  const { token } = await signIn();
  const service = client(request, serviceUrl, token);
  const folder = await service.create("Research", "folder");
  const name = "Governing the transition of regional power grids to renewables, 2026 to 2035";
  const id = await service.create(name, "topic", folder);
  await page.goto(`/topic/${id}`);
  await expect(page.getByRole("heading", { level: 1, name })).toBeVisible();
  await page.evaluate(() => document.fonts.ready);
  const header = page.locator("header.page-header");
  await header.screenshot({ path: "e2e/screenshots/header-long-name-800.png" });
  await page.screenshot({ path: "e2e/screenshots/topic-long-name-800.png" });
  const layout = await header.evaluate((el) => {
    const current = el.querySelector<HTMLElement>(".breadcrumbs__current")!;
    const actions = el.querySelector<HTMLElement>(".page-header__actions")!;
    return {
      currentRight: current.getBoundingClientRect().right,
      actionsLeft: actions.getBoundingClientRect().left,
      actionsRight: actions.getBoundingClientRect().right,
      headerRight: el.getBoundingClientRect().right,
      cut: current.scrollWidth > current.clientWidth,
    };
  });
  expect(layout.currentRight).toBeLessThanOrEqual(layout.actionsLeft);
  expect(layout.actionsRight).toBeLessThanOrEqual(layout.headerRight);
  expect(layout.cut).toBe(true);
  await expect(page.locator(".breadcrumbs__current")).toHaveAttribute("title", new RegExp(`^${name}$`, "i"));
});
