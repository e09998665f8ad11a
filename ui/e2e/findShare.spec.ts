// The quick switcher (Ctrl+K), reading a feed by keyboard, the shortcuts dialog, and sharing a
// topic or the calendar as files, driven by the keyboard against the demo account.
import { readFile } from "node:fs/promises";
import type { Download, Page } from "@playwright/test";
import ICAL from "ical.js";
import { expect as baseExpect, expectAccessible, installStandInShell, test } from "./fixtures";
import { expectNamesHoldVisibleText } from "./topicHelpers";

const expect = baseExpect.configure({ timeout: 30_000 });
test.describe.configure({ timeout: 180_000 });
test.use({ serviceOptions: { demo: true } });

/** Presses Tab until the focused element matches `selector`; fails after `limit` presses. */
async function tabUntil(page: Page, selector: string, limit = 80) {
  for (let i = 0; i < limit; i++) {
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
    await page.keyboard.press("Tab");
  }
  throw new Error(`Tab never reached ${selector}`);
}

/** Opens a demo topic from the palette, which is how a user would get there by keyboard. */
async function openTopic(page: Page, typed: string, name: string) {
  await page.keyboard.press("Control+k");
  const box = page.getByRole("combobox", { name: "Search topics, sources, or insights" });
  await expect(box).toBeFocused();
  await box.fill(typed);
  await expect(page.getByRole("option").first()).toContainText(name);
  await page.keyboard.press("Enter");
  await expect(page.getByRole("heading", { level: 1, name })).toBeVisible();
}

test("Ctrl+K: typo-tolerant results grouped by kind, arrows, Enter to a topic, Escape gives the focus back", async ({ page, signIn }) => {
  await signIn({ demo: "avery" });
  await page.goto("/");
  await expect(page.getByRole("treeitem", { name: /Markets/ })).toBeVisible();

  // Escape (and the ESC badge) close it and give the focus back to where it was.
  await page.keyboard.press("Tab");
  const skip = page.getByRole("link", { name: "Skip to content" });
  await expect(skip).toBeFocused();
  await page.keyboard.press("Control+k");
  const box = page.getByRole("combobox", { name: "Search topics, sources, or insights" });
  await expect(box).toBeFocused();
  await expect(page.getByRole("group", { name: "Pages" })).toContainText("Calendar");
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: "e2e/screenshots/palette-1280.png" });
  await expectAccessible(page);
  await page.keyboard.press("Escape");
  await expect(box).toHaveCount(0);
  await expect(skip).toBeFocused();

  // Two typos; the folder path is shown with the topic.
  await page.keyboard.press("Control+k");
  await box.fill("semicondutor stoks");
  const topics = page.getByRole("group", { name: "Topics" });
  await expect(topics.getByRole("option").first()).toContainText("Semiconductor Stocks");
  await expect(topics.getByRole("option").first()).toContainText("Markets");
  await box.fill("centrl");
  await expect(page.getByRole("group", { name: "Folders" }).getByRole("option").first()).toContainText("Central Banks");
  await expectAccessible(page);
  await expectNamesHoldVisibleText(page);

  // Arrows move the active option; Enter opens the topic in the window.
  await box.fill("rate");
  const options = page.getByRole("option");
  await expect(options.first()).toHaveAttribute("aria-selected", "true");
  await page.keyboard.press("ArrowDown");
  await expect(options.nth(1)).toHaveAttribute("aria-selected", "true");
  await expect(box).toHaveAttribute("aria-activedescendant", (await options.nth(1).getAttribute("id"))!);
  await page.keyboard.press("ArrowUp");
  await expect(options.first()).toHaveAttribute("aria-selected", "true");
  await expect(options.first()).toContainText("Eurozone Interest Rates");
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(/\/topic\/\d+$/);
  await expect(page.getByRole("heading", { level: 1, name: "Eurozone Interest Rates" })).toBeVisible();

  // The feed of a topic opened in this session is searched too.
  const title = (await page.locator(".feed-item__title a").first().textContent())!.trim();
  await page.keyboard.press("Control+k");
  await box.fill(title.slice(0, 24));
  await expect(page.getByRole("group", { name: "News" }).getByRole("option").first()).toContainText(title);
  await page.keyboard.press("Escape");

  // The sidebar's button, at the window's own size.
  await page.setViewportSize({ width: 800, height: 600 });
  const searchButton = page.getByRole("button", { name: "Search", exact: true });
  await expect(searchButton).toHaveAttribute("title", "Search (Ctrl+K)");
  await tabUntil(page, ".sidebar__search");
  await page.keyboard.press("Enter");
  await expect(box).toBeFocused();
  await box.fill("wind");
  await page.screenshot({ path: "e2e/screenshots/palette-800.png" });
  await page.getByRole("button", { name: "ESC: close the search" }).click();
  await expect(box).toHaveCount(0);
  await expect(searchButton).toBeFocused();
});

test.describe("the desktop window", () => {
  test.use({ viewport: { width: 800, height: 600 } });

  test("j/k/o in the feed open articles through the URL opener; ? lists the shortcuts, and switching them off stops j", async ({
    page,
    signIn,
  }) => {
    const shell = await installStandInShell(page);
    await signIn({ demo: "avery" });
    await page.goto("/");
    await expect(page.getByRole("treeitem", { name: /Markets/ })).toBeVisible();
    await openTopic(page, "offshore wind", "Offshore Wind Projects");

    const rows = page.locator("article.feed-item:not([hidden])");
    await expect(rows.nth(2)).toBeVisible();
    await tabUntil(page, "article.feed-item");
    await expect(rows.first()).toBeFocused();
    await page.keyboard.press("j");
    await expect(rows.nth(1)).toBeFocused();
    await page.keyboard.press("ArrowDown");
    await expect(rows.nth(2)).toBeFocused();
    await page.keyboard.press("k");
    await expect(rows.nth(1)).toBeFocused();
    // One Tab stop: the focused row.
    expect(await page.locator('article.feed-item[tabindex="0"]').count()).toBe(1);

    const href = await rows.nth(1).locator(".feed-item__title a").getAttribute("href");
    await page.keyboard.press("o");
    expect(await shell.nextOpened()).toBe(href);
    await page.keyboard.press("Enter");
    expect(await shell.nextOpened(1)).toBe(href);

    await page.keyboard.press("?");
    const dialog = page.getByRole("dialog", { name: "Keyboard shortcuts" });
    await expect(dialog).toBeVisible();
    await expect(dialog).toContainText("Ctrl");
    await expect(dialog).toContainText("Open the item's article");
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: "e2e/screenshots/shortcuts-800.png" });
    await expectAccessible(page);
    const setting = dialog.getByRole("checkbox", { name: /Single-key shortcuts/ });
    await expect(setting).toBeChecked();
    await tabUntil(page, 'input[type="checkbox"]');
    await page.keyboard.press("Space");
    await expect(setting).not.toBeChecked();
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
    await expect(rows.nth(1)).toBeFocused();
    await page.keyboard.press("j");
    await expect(rows.nth(1)).toBeFocused();
    // The arrows are not character keys: they still move.
    await page.keyboard.press("ArrowDown");
    await expect(rows.nth(2)).toBeFocused();

    // Kept with the other local settings: still off after a reload.
    await page.reload();
    await expect(rows.nth(2)).toBeVisible();
    await tabUntil(page, "article.feed-item");
    await page.keyboard.press("j");
    await expect(rows.first()).toBeFocused();
  });

  test("Save as Markdown… asks the shell, which answers the chosen path", async ({ page, signIn }) => {
    const saved: unknown[] = [];
    await page.exposeFunction("recordSave", (args: unknown) => saved.push(args));
    await installStandInShell(page);
    await page.addInitScript(() => {
      const internals = (window as unknown as { __KESTRANE_INTERNALS__: { invoke: (c: string, a?: unknown) => Promise<unknown> } }).__KESTRANE_INTERNALS__;
      const invoke = internals.invoke.bind(internals);
      internals.invoke = async (cmd, args) => {
        if (cmd !== "plugin:dialog|save_file") return invoke(cmd, args);
        await (window as unknown as { recordSave: (a: unknown) => Promise<void> }).recordSave(args);
        return "/home/user/Documents/notes.md";
      };
    });
    await signIn({ demo: "avery" });
    await page.goto("/");
    await expect(page.getByRole("treeitem", { name: /Markets/ })).toBeVisible();
    await openTopic(page, "grid battery", "Grid Battery Storage");
    await tabUntil(page, 'button[aria-label="Share"]');
    await page.keyboard.press("Enter");
    await expect(page.getByRole("menuitem", { name: "Copy as Markdown" })).toBeFocused();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect(page.getByRole("status").filter({ hasText: "Saved to /home/user/Documents/notes.md" })).toBeVisible();
    expect(saved).toHaveLength(1);
    const { fileName, text } = saved[0] as { fileName: string; text: string };
    expect(fileName).toBe("Grid Battery Storage.md");
    expect(text).toMatch(/^# Grid Battery Storage\n/);
  });
});

const downloaded = async (download: Download) => readFile((await download.path())!, "utf8");

test("the share menu: Copy as Markdown reaches the clipboard, Save as Markdown… downloads the file", async ({ page, context, signIn }) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await signIn({ demo: "avery" });
  await page.goto("/");
  await expect(page.getByRole("treeitem", { name: /Markets/ })).toBeVisible();
  await openTopic(page, "climate", "Climate Science Research");
  const firstLink = await page.locator(".feed-item__title a").first().getAttribute("href");

  await tabUntil(page, 'button[aria-label="Share"]');
  await page.keyboard.press("Enter");
  const menu = page.getByRole("menu", { name: "Share" });
  await expect(menu).toBeVisible();
  await expect(page.getByRole("button", { name: "Share" })).toHaveAttribute("aria-expanded", "true");
  await page.screenshot({ path: "e2e/screenshots/share-menu-1280.png" });
  await expectAccessible(page);
  await page.keyboard.press("Escape");
  await expect(menu).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Share" })).toBeFocused();

  await page.keyboard.press("Enter");
  await expect(page.getByRole("menuitem", { name: "Copy as Markdown" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(page.getByRole("status").filter({ hasText: "Copied as Markdown" })).toBeVisible();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  expect(copied).toMatch(/^# Climate Science Research\n/);
  expect(copied).toContain("## Executive Summary");
  expect(copied).toContain(`](${firstLink})`);

  await page.keyboard.press("Enter");
  await page.keyboard.press("End");
  await expect(page.getByRole("menuitem", { name: "Save as Markdown…" })).toBeFocused();
  const [download] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
  expect(download.suggestedFilename()).toBe("Climate Science Research.md");
  expect(await downloaded(download)).toBe(copied);

  await page.setViewportSize({ width: 800, height: 600 });
  await page.keyboard.press("Enter");
  await expect(menu).toBeVisible();
  await page.screenshot({ path: "e2e/screenshots/share-menu-800.png" });
});

test("the calendar: Export (.ics) of the upcoming events and Add to calendar for one event", async ({ page, signIn }) => {
  await signIn({ demo: "avery" });
  await page.goto("/calendar");
  const exportButton = page.getByRole("button", { name: "Export (.ics)" });
  await expect(exportButton).toBeEnabled();
  await exportButton.scrollIntoViewIfNeeded();
  await page.screenshot({ path: "e2e/screenshots/calendar-export-1280.png" });
  const [download] = await Promise.all([page.waitForEvent("download"), exportButton.press("Enter")]);
  expect(download.suggestedFilename()).toBe("kestrane-events.ics");
  const calendar = new ICAL.Component(ICAL.parse(await downloaded(download)));
  const events = calendar.getAllSubcomponents("vevent").map((vevent) => new ICAL.Event(vevent));
  expect(events.length).toBeGreaterThan(0);
  const today = new Date();
  const todayText = `${today.getFullYear()}${String(today.getMonth() + 1).padStart(2, "0")}${String(today.getDate()).padStart(2, "0")}`;
  for (const event of events) {
    expect(event.uid).toMatch(/@kestrane\.app$/);
    expect(event.summary).not.toBe("");
    expect(event.startDate.toString().replace(/-/g, "").slice(0, 8) >= todayText).toBe(true);
  }

  // A day with events: its list offers each event on its own.
  const day = page.locator(".calendar__cell:has(.calendar__event) .calendar__day").first();
  await day.focus();
  await page.keyboard.press("Enter");
  const list = page.getByRole("dialog");
  const add = list.getByRole("button", { name: /^Add to calendar: / }).first();
  await expect(add).toBeVisible();
  const title = (await list.locator(".day-list__event-title").first().textContent())!;
  await expectAccessible(page);
  await page.setViewportSize({ width: 800, height: 600 });
  await page.screenshot({ path: "e2e/screenshots/calendar-day-list-800.png" });
  const [one] = await Promise.all([page.waitForEvent("download"), add.press("Enter")]);
  expect(one.suggestedFilename()).toMatch(/\.ics$/);
  const single = new ICAL.Component(ICAL.parse(await downloaded(one))).getAllSubcomponents("vevent");
  expect(single).toHaveLength(1);
  expect(new ICAL.Event(single[0]).summary).toBe(title);
});

test("Add to calendar: a hostile or long title gives one event and a name within the shell's limit", async ({ page, signIn }) => {
  await signIn({ demo: "avery" });
  const day = new Date();
  const date = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`;
  const injected = "Vote\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nSUMMARY:Injected\r\nURL:https://evil.example\r\nBEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\u0000\u001b";
  const cyrillic = "Заседание Европейского центрального банка по процентным ставкам ев"; // 66 characters
  await page.route(
    (url) => url.pathname === "/api/calendar/events",
    (route) =>
      route.fulfill({
        json: [
          { time: `${date} 10:00`, title: injected, topic_name: "Rates\r\nURL:https://evil.example", tags: [{ label: "A,B;C\r\nX", color: "blue" }] },
          { time: `${date} 11:00`, title: cyrillic, topic_name: "Rates", tags: [] },
        ],
      }),
  );
  await page.goto("/calendar");
  const cell = page.locator(`[data-day="${day.getDate()}"]`);
  await cell.locator(".calendar__day").focus();
  await page.keyboard.press("Enter");
  const list = page.getByRole("dialog");
  const adds = list.getByRole("button", { name: /^Add to calendar: / });
  await expect(adds).toHaveCount(2);
  const files: Array<{ name: string; text: string }> = [];
  for (let i = 0; i < 2; i++) {
    const [download] = await Promise.all([page.waitForEvent("download"), adds.nth(i).press("Enter")]);
    files.push({ name: download.suggestedFilename(), text: await downloaded(download) });
  }
  const summaries: string[] = [];
  for (const { name, text } of files) {
    expect(new TextEncoder().encode(name).length).toBeLessThanOrEqual(120);
    expect(name).toMatch(/\.ics$/);
    expect(text.replace(/\r\n/g, "")).not.toMatch(/[\u0000-\u001f\u007f]/);
    const calendar = new ICAL.Component(ICAL.parse(text));
    const vevents = calendar.getAllSubcomponents();
    expect(vevents.map((v) => v.name)).toEqual(["vevent"]);
    expect(vevents[0].getAllSubcomponents()).toEqual([]);
    expect(vevents[0].getFirstProperty("url")).toBeNull();
    summaries.push(new ICAL.Event(vevents[0]).summary);
  }
  expect(summaries.sort()).toEqual(
    [cyrillic, "Vote END:VEVENT BEGIN:VEVENT SUMMARY:Injected URL:https://evil.example BEGIN:VALARM TRIGGER:-PT5M END:VALARM"].sort(),
  );
  // Cut to the shell's 120 UTF-8 bytes between characters: this name the desktop saves too.
  expect(files.map((f) => f.name)).toContain("Заседание Европейского центрального банка по процентным ставк.ics");
});
