// Calendar, home, help and download pages in Chromium against the reference service. The
// accessibility checks cover the page drawn in the layout; the sidebar has its own.
import type { Page } from "@playwright/test";
import { expect, expectAccessible, test } from "./fixtures";
import { releaseFolder, releaseStorageAt } from "./releaseHelpers";

// The files of a release that holds Windows and Linux (no release makes a macOS build).
const FILES = [
  ["Download .exe installer", "Kestrane-latest-windows-setup.exe"],
  ["Download .msi package", "Kestrane-latest-windows.msi"],
  ["Download .deb (Debian/Ubuntu)", "Kestrane-latest-linux.deb"],
  ["Download .tar.gz (per-user)", "Kestrane-latest-linux-x86_64.tar.gz"],
] as const;

interface CalendarEvent {
  time: string;
  title: string;
  topic_name: string;
}

const pad = (n: number) => String(n).padStart(2, "0");
const monthName = (date: Date) => date.toLocaleString("en-US", { month: "long" });

/** The boxes of one day cell, as their tooltips. */
async function boxesOfDay(page: Page, day: number): Promise<string[]> {
  return page.locator(`.calendar__cell[data-day="${day}"] .calendar__event`).evaluateAll((boxes) =>
    boxes.map((box) => box.getAttribute("title") ?? ""),
  );
}

/** Checks that every event of the month on view sits in its day cell (three at most, then "+N more"). */
async function expectMonthEvents(page: Page, events: CalendarEvent[], year: number, month: number) {
  const byDay = new Map<number, CalendarEvent[]>();
  for (const event of events) {
    const prefix = `${year}-${pad(month)}-`;
    if (!event.time.startsWith(prefix)) continue;
    const day = Number(event.time.slice(prefix.length, prefix.length + 2));
    byDay.set(day, [...(byDay.get(day) ?? []), event]);
  }
  for (const [day, all] of byDay) {
    // The same event from several topics is one box, naming them all.
    const ofDay: Array<{ time: string; title: string; topics: string[] }> = [];
    for (const e of all) {
      const same = ofDay.find((o) => o.time === e.time && o.title === e.title);
      if (same) same.topics.push(e.topic_name);
      else ofDay.push({ time: e.time, title: e.title, topics: [e.topic_name] });
    }
    expect(await boxesOfDay(page, day)).toEqual(ofDay.slice(0, 3).map((e) => `${e.topics.join(", ")}: ${e.title}`));
    const more = page.locator(`.calendar__cell[data-day="${day}"] .calendar__more`);
    if (ofDay.length > 3) await expect(more).toHaveText(`+${ofDay.length - 3} more`);
    else await expect(more).toHaveCount(0);
  }
  return byDay.size;
}

// In UTC and far east of it (UTC+14), where the UTC day is often the day before the local one.
for (const timezoneId of ["UTC", "Pacific/Kiritimati"]) test.describe(`calendar in ${timezoneId}`, () => {
  test.use({ serviceOptions: { demo: true }, timezoneId });

  test("shows the demo account's events in the current month and pages across a year end", async ({ page, signIn }) => {
    await signIn({ demo: "avery" });
    const answer = page.waitForResponse((r) => r.url().endsWith("/api/calendar/events"));
    await page.goto("/calendar");
    const events = (await (await answer).json()) as CalendarEvent[];
    expect(events.length).toBeGreaterThan(0);
    // Today as the page's zone has it, carried into a date of this process at noon.
    const [year, monthIndex, day] = await page.evaluate(() => {
      const d = new Date();
      return [d.getFullYear(), d.getMonth(), d.getDate()];
    });
    const now = new Date(year, monthIndex, day, 12);
    const heading = page.getByRole("heading", { level: 1 });
    await expect(heading).toHaveText(`${monthName(now)} ${now.getFullYear()}`);
    await expect(page.locator(".calendar__day--today")).toHaveText(String(now.getDate()));
    await expectMonthEvents(page, events, now.getFullYear(), now.getMonth() + 1);
    await expect(page).toHaveTitle("Calendar - Kestrane");

    const upcoming = page.getByRole("region", { name: "Upcoming Events from Your Topics" });
    await expect(upcoming.getByRole("listitem")).toHaveCount(Math.min(5, events.length));
    await expect(upcoming.locator(".calendar__row-date").first()).toHaveText(events[0].time.split(" ")[0]);
    await expectAccessible(page);

    // Back to December of the year before, then January again.
    for (let i = 0; i <= now.getMonth(); i++) await page.getByRole("button", { name: "Previous month" }).click();
    await expect(heading).toHaveText(`December ${now.getFullYear() - 1}`);
    await expect(page.locator(".calendar__day--today")).toHaveCount(0);
    await expectMonthEvents(page, events, now.getFullYear() - 1, 12);
    await page.getByRole("button", { name: "Next month" }).click();
    await expect(heading).toHaveText(`January ${now.getFullYear()}`);
    await page.getByRole("button", { name: "Today" }).click();
    await expect(heading).toHaveText(`${monthName(now)} ${now.getFullYear()}`);
    await expect(page.locator(".calendar__day--today")).toHaveText(String(now.getDate()));
  });
});

test.describe("home", () => {
  test("creates a top-level topic with the name as typed and opens its page", async ({ page, signIn }) => {
    await signIn();
    await page.goto("/");
    await expect(page).toHaveTitle("Kestrane - AI News Agent");
    await expectAccessible(page);
    const field = page.getByPlaceholder("Ask anything");
    await field.fill("   ");
    await field.press("Enter");
    await field.fill("  Tidal Energy ");
    const created = page.waitForRequest((r) => r.url().endsWith("/api/topics") && r.method() === "POST");
    await field.press("Enter");
    expect((await created).postDataJSON()).toEqual({ name: "  Tidal Energy " });
    await expect(page).toHaveURL(/\/topic\/\d+$/);
  });

  test.describe("with the demo account", () => {
    test.use({ serviceOptions: { demo: true } });

    test("a name that exists shows the alert and keeps the text", async ({ page, signIn, consoleWatch }) => {
      await signIn({ demo: "avery" });
      await page.goto("/");
      const alerts: string[] = [];
      page.on("dialog", (dialog) => {
        alerts.push(dialog.message());
        void dialog.accept();
      });
      const field = page.getByPlaceholder("Ask anything");
      await field.fill("Markets");
      await field.press("Enter");
      await expect.poll(() => alerts).toEqual(['Failed to create topic: "Markets" already exists in this folder']);
      await expect(field).toHaveValue("Markets");
      await expect(page).toHaveURL(/\/$/);
      consoleWatch.expectErrors(/^Failed to create topic: /, /status of 409/);
    });
  });
});

test.describe("help and download", () => {
  test.use({ serviceOptions: { args: ["--releases", releaseFolder(["linux-x86_64", "windows-x86_64"])] } });
  // Signed in, so that no page of these tests meets a refused request.
  test.beforeEach(async ({ signIn, page, serviceUrl }) => {
    await signIn();
    await releaseStorageAt(page, serviceUrl);
  });

  test("every download link names its file under the latest release", async ({ page }) => {
    await page.goto("/download");
    await expect(page).toHaveTitle("Download Kestrane App");
    for (const [text, file] of FILES) {
      const href = await page.getByRole("link", { name: text }).getAttribute("href");
      expect(href).toMatch(new RegExp(`^https?://[^/]+(/.*)?/kestrane/releases/latest/${file.replace(/\./g, "\\.")}$`));
    }
    await expectAccessible(page);
  });

  test("the help page offers the support address", async ({ page }) => {
    await page.goto("/help");
    await expect(page.getByRole("heading", { name: "Help Center" })).toBeVisible();
    const mail = page.getByRole("link", { name: /@/ });
    expect(await mail.getAttribute("href")).toBe(`mailto:${await mail.textContent()}`);
    await expectAccessible(page);
    // No header on a wide window; on a narrow one, its menu button leads to the sidebar.
    await expect(page.getByRole("button", { name: "Menu" })).toBeHidden();
    await page.setViewportSize({ width: 600, height: 800 });
    await expect(page.getByRole("button", { name: "Menu" })).toBeVisible();
  });

  for (const [width, whatsNew, platformsSideBySide, twoColumns] of [
    // The steps follow the content's width: the whole window below 768 px, beside the sidebar
    // from 768 px (at 800 px, the desktop window's own size, the content is narrow).
    [639, false, false, false],
    [767, true, true, true],
    [768, false, false, false],
    [800, false, false, false],
    [1023, true, true, true],
    [1280, true, true, true],
  ] as const) {
    test(`the download page at ${width} px`, async ({ page }) => {
      await page.setViewportSize({ width, height: 900 });
      await page.goto("/download");
      await expect(page.getByRole("heading", { name: "What's new" })).toBeVisible({ visible: whatsNew });
      // The cards take their final height once the release's manifest is read (macOS has none).
      await expect(page.getByRole("region", { name: "macOS" }).getByText("Not available yet")).toBeVisible();
      // The browser runs on Linux: Linux is the main card, the others stand below it.
      const windows = (await page.getByRole("region", { name: "Windows" }).boundingBox())!;
      const macos = (await page.getByRole("region", { name: "macOS" }).boundingBox())!;
      expect(Math.abs(windows.y - macos.y) < 1).toBe(platformsSideBySide);
      const main = (await page.getByRole("region", { name: "Kestrane for Linux" }).boundingBox())!;
      const mobile = (await page.getByRole("region", { name: "Mobile App" }).boundingBox())!;
      expect(Math.abs(main.y - mobile.y) < 1).toBe(twoColumns);
      if (twoColumns) expect(main.width / (main.width + mobile.width)).toBeCloseTo(2 / 3, 1);
    });
  }
});

test.describe("screenshots", () => {
  test.use({ serviceOptions: { demo: true, args: ["--releases", releaseFolder(["linux-x86_64", "windows-x86_64"])] } });

  test("the four pages at 1280 and 600 px", async ({ page, signIn, serviceUrl }) => {
    test.setTimeout(240_000);
    await signIn({ demo: "avery" });
    await releaseStorageAt(page, serviceUrl);
    // Tall enough that each page shows whole: the content column scrolls inside the frame.
    for (const width of [1280, 600]) {
      await page.setViewportSize({ width, height: 1500 });
      for (const [path, name] of [
        ["/", "home"],
        ["/calendar", "calendar"],
        ["/help", "help"],
        ["/download", "download"],
      ]) {
        await page.goto(path);
        if (name === "calendar") await expect(page.getByText("Loading events...")).toHaveCount(0);
        await page.screenshot({ path: `e2e/screenshots/${name}-${width}.png`, fullPage: true });
      }
    }
  });
});
