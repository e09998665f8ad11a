// The application at its window's own size (800 by 600) driven by the keyboard alone: no click,
// no hover.
import type { Page } from "@playwright/test";
import { expect, expectAccessible, SIGNED_OUT_TREE_FETCH, test } from "./fixtures";

test.use({ viewport: { width: 800, height: 600 } });

/** The accessible text of the focused element. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    return el ? (el.getAttribute("aria-label") ?? el.getAttribute("title") ?? el.textContent ?? "").trim() : "";
  });

/** Presses Tab until the focused element's text is `text`; fails after `limit` presses. */
async function tabTo(page: Page, text: string, limit = 60) {
  for (let i = 0; i < limit; i++) {
    if ((await focused(page)) === text) return;
    await page.keyboard.press("Tab");
  }
  throw new Error(`Tab never reached "${text}"`);
}

test("skip to content, then the sign-in dialog as a modal: Tab stays inside, Escape returns", async ({ page, consoleWatch }) => {
  consoleWatch.expectErrors(...SIGNED_OUT_TREE_FETCH);
  await page.goto("/");
  await expect(page.getByPlaceholder("Ask anything")).toBeVisible();

  // The first stop of Tab skips the sidebar.
  await page.keyboard.press("Tab");
  await expect(page.getByRole("link", { name: "Skip to content" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(page.locator("main#content")).toBeFocused();
  await page.keyboard.press("Tab");
  expect(await page.locator("main#content").evaluate((el) => el.contains(document.activeElement))).toBe(true);
  await tabTo(page, "Ask anything");

  // The sign-in dialog: the focus moves in, stays in, and comes back to its opener.
  await tabTo(page, "Sign In");
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog", { name: "Log in or sign up" });
  await expect(dialog).toBeVisible();
  await expect(dialog.getByRole("button", { name: "Close" })).toBeFocused();
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press("Tab");
    expect(await dialog.evaluate((el) => el.contains(document.activeElement))).toBe(true);
  }
  await page.keyboard.press("Shift+Tab");
  expect(await dialog.evaluate((el) => el.contains(document.activeElement))).toBe(true);
  await expectAccessible(page);
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Sign In" })).toBeFocused();
});

test.describe("a narrow window", () => {
  test.use({ viewport: { width: 700, height: 600 } });

  test("the sidebar overlay is a modal, and out of reach while closed", async ({ page, consoleWatch }) => {
    consoleWatch.expectErrors(...SIGNED_OUT_TREE_FETCH);
    await page.goto("/help");
    await expect(page.getByRole("heading", { name: "Help Center" })).toBeVisible();
    // Closed, the overlay's controls are skipped: from the skip link straight to the header.
    await page.keyboard.press("Tab");
    await expect(page.getByRole("link", { name: "Skip to content" })).toBeFocused();
    await page.keyboard.press("Tab");
    const menu = page.getByRole("button", { name: "Menu" });
    await expect(menu).toBeFocused();
    await expect(page.locator(".main-layout__sidebar")).toHaveAttribute("inert", "");

    await page.keyboard.press("Enter");
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await expect(sidebar).toBeVisible();
    await page.screenshot({ path: "e2e/screenshots/sidebar-overlay-700.png" });
    expect(await sidebar.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press("Tab");
      expect(await sidebar.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    }
    await expectAccessible(page);
    await page.keyboard.press("Escape");
    await expect(page.locator(".sidebar--open")).toHaveCount(0);
    await expect(menu).toBeFocused();
    await expect(page.locator(".main-layout__sidebar")).toHaveAttribute("inert", "");
  });
});

test.describe("the calendar", () => {
  test.use({ serviceOptions: { demo: true } });

  test("a keyboard grid of days whose lists open with Enter and close with Escape", async ({ page, signIn }) => {
    await signIn({ demo: "avery" });
    const answer = page.waitForResponse((r) => r.url().endsWith("/api/calendar/events"));
    await page.goto("/calendar");
    const events = (await (await answer).json()) as Array<{ time: string; title: string }>;
    const heading = page.getByRole("heading", { level: 1 });
    const title = await heading.textContent();
    await expect(page.locator(".calendar__cell").first()).toBeVisible();
    await page.screenshot({ path: "e2e/screenshots/calendar-800.png" });

    // Tab reaches one day of the grid: today.
    for (let i = 0; i < 80 && !(await page.evaluate(() => document.activeElement?.classList.contains("calendar__day"))); i++)
      await page.keyboard.press("Tab");
    const today = await page.evaluate(() => new Date().getDate());
    await expect(page.locator(`[data-day="${today}"] .calendar__day`)).toBeFocused();

    // Page Down and Page Up move by a month and come back.
    await page.keyboard.press("PageDown");
    await expect(heading).not.toHaveText(title!);
    await page.keyboard.press("PageUp");
    await expect(heading).toHaveText(title!);
    await expect(page.locator(`[data-day="${today}"] .calendar__day`)).toBeFocused();

    // The arrows reach a day with events of this month; Enter lists them all, in full.
    const prefix = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-`;
    });
    const busy = events.find((e) => e.time.startsWith(prefix));
    expect(busy, "the demo account has events this month").toBeTruthy();
    const day = Number(busy!.time.slice(prefix.length, prefix.length + 2));
    for (let i = 0; i < Math.abs(day - today); i++) await page.keyboard.press(day > today ? "ArrowRight" : "ArrowLeft");
    const dayButton = page.locator(`[data-day="${day}"] .calendar__day`);
    await expect(dayButton).toBeFocused();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog");
    await expect(dialog).toBeVisible();
    const ofDay = events.filter((e) => e.time.startsWith(`${prefix}${String(day).padStart(2, "0")}`));
    await expect(dialog.getByRole("listitem")).toHaveCount(ofDay.length);
    for (const event of ofDay) await expect(dialog.getByText(event.title, { exact: true })).toBeVisible();
    await page.screenshot({ path: "e2e/screenshots/calendar-day-list-800.png" });
    await expectAccessible(page);
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
    await expect(dayButton).toBeFocused();
  });
});
