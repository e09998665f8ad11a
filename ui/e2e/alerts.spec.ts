// Watching topics: counts in the Library, the "Alerts" entry and the title, the Alerts page, and a
// browser notification, against a reference service that rescans every few seconds.
import type { Page } from "@playwright/test";
import { expect as baseExpect, expectAccessible, test } from "./fixtures";
import { recordNotifications } from "./notificationHelpers";
import { serviceApi } from "./topicHelpers";

test.use({ serviceOptions: { args: ["--rescan-seconds", "2"] } });
const expect = baseExpect.configure({ timeout: 30_000 });
test.describe.configure({ timeout: 240_000 });

/** Lets the page's ten-minute check come now (the rescans keep running in real time). */
async function nextCheck(page: Page) {
  await page.clock.fastForward("10:01");
}

test("watch a topic, see its count rise, read the new items on the Alerts page and clear them", async ({ page, context, request, serviceUrl, signIn }) => {
  const api = serviceApi(request, serviceUrl, (await signIn({ name: "Wanda Watch" })).token);
  const id = await api.createTopic("battery storage");
  await api.researched(id);
  const { name } = await api.get<{ name: string }>(`/api/topics/${id}`);
  await context.grantPermissions(["notifications"]);
  const notifications = await recordNotifications(page);
  await page.clock.install();

  await page.goto(`/topic/${id}`);
  const star = page.getByRole("button", { name: "Watch this topic" });
  await expect(star).toHaveAttribute("aria-pressed", "false");
  await expect(star).toHaveAttribute("title", "Watch this topic");
  // Watching checks the topic at once.
  const topicAnswer = (r: { url: () => string }) => r.url().endsWith(`/api/topics/${id}`);
  const firstCheck = page.waitForResponse(topicAnswer);
  await star.click();
  await firstCheck;
  await expect(star).toHaveAttribute("aria-pressed", "true");
  await expect(star).toHaveAttribute("title", "Stop watching");
  await page.evaluate(() => document.fonts.ready);
  await page.locator(".page-header").screenshot({ path: "e2e/screenshots/alerts-star-1280.png" });

  // The Alerts page before anything is new: the empty state says how to watch.
  const sidebar = page.getByRole("complementary", { name: "Sidebar" });
  await sidebar.getByRole("link", { name: /^Alerts/ }).click();
  // A rescan between the page's last load and the star's check leaves something unread.
  await expect(page).toHaveTitle(/^(\(\d+\) )?Alerts - Kestrane$/);
  const markAllRead = page.getByRole("button", { name: "Mark all read" });
  if (await markAllRead.isEnabled()) await markAllRead.click();
  await expect(page.getByText("No new items.")).toBeVisible();
  await expect(page).toHaveTitle("Alerts - Kestrane");
  await expect(page.getByText(/open it and press the star/)).toBeVisible();
  const toggle = page.getByRole("switch", { name: "Desktop notifications" });
  await expect(toggle).toHaveAttribute("aria-checked", "false");
  await toggle.click();
  await expect(toggle).toHaveAttribute("aria-checked", "true");
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: "e2e/screenshots/alerts-empty-1280.png" });
  await expectAccessible(page);

  // Rescans add items; the next check finds them.
  const feedSize = async () => (await api.get<{ news: unknown[] }>(`/api/topics/${id}`)).news.length;
  const before = await feedSize();
  await expect.poll(feedSize).toBeGreaterThan(before);
  await nextCheck(page);
  const alertsCount = sidebar.getByRole("link", { name: /^Alerts/ }).locator(".sidebar__count");
  await expect(alertsCount).toHaveText(/^\d+ new$/);
  const groups = page.locator(".alert-group");
  await expect(groups).toHaveCount(1);
  await expect(groups.getByRole("link", { name, exact: true })).toHaveAttribute("href", `/topic/${id}`);
  await expect(groups.locator(".alert-item").first()).toContainText("follow-up");
  await expect(groups.locator("a.alert-item__title").first()).toHaveAttribute("href", /^https:\/\/.*followup=/);
  await expect.poll(notifications.all).toEqual([{ title: `New in ${name}`, body: expect.stringMatching(/follow-up \d+\)( and \d+ more)?$/) }]);
  const unread = Number((await alertsCount.textContent())!.replace(/\D/g, ""));
  await expect(page).toHaveTitle(`(${unread}) Alerts - Kestrane`);
  await page.screenshot({ path: "e2e/screenshots/alerts-1280.png" });
  await expectAccessible(page);
  await page.setViewportSize({ width: 800, height: 600 });
  await page.screenshot({ path: "e2e/screenshots/alerts-800.png" });
  await page.setViewportSize({ width: 1280, height: 800 });

  // The count beside the topic's row in the Library, and in the title of other pages.
  await sidebar.getByRole("link", { name: "Overview" }).click();
  const row = page.locator(`.library-row[data-key="${id}"]`);
  await expect(row.locator(".library-row__count")).toHaveText(/^\d+ new$/);
  await expect(page).toHaveTitle(/^\(\d+\) Kestrane - AI News Agent$/);
  await page.screenshot({ path: "e2e/screenshots/alerts-tree-1280.png" });

  // A reload keeps the watch, the unread items and the switch; the open window checks at once.
  const checkOnOpen = page.waitForResponse(topicAnswer);
  await page.reload();
  await checkOnOpen;
  await expect(row.locator(".library-row__count")).toHaveText(/^\d+ new$/);
  await sidebar.getByRole("link", { name: /^Alerts/ }).click();
  await expect(groups.locator(".alert-item").first()).toBeVisible();
  await expect(toggle).toHaveAttribute("aria-checked", "true");

  // Mark all read clears every count.
  await markAllRead.click();
  await expect(page.getByText("No new items.")).toBeVisible();
  await expect(alertsCount).toHaveCount(0);
  await expect(page).toHaveTitle("Alerts - Kestrane");

  // The next finds: a notification; activating it opens the topic, whose new items count as
  // read once the feed has shown each of them for a moment. The page's reloads after its first
  // answer are held, so that no rescan adds rows while they are read.
  const shown = (await notifications.all()).length;
  const size = await feedSize();
  await expect.poll(feedSize).toBeGreaterThan(size);
  await nextCheck(page);
  await expect.poll(async () => (await notifications.all()).length).toBeGreaterThan(shown);
  const latest = await notifications.all();
  expect(latest[latest.length - 1].title).toBe(`New in ${name}`);
  let answered = 0;
  await page.route(`**/api/topics/${id}`, async (route) => {
    if (answered++ === 0) await route.continue();
  });
  await notifications.click(latest.length - 1);
  await expect(page).toHaveURL(new RegExp(`/topic/${id}$`));
  await expect(page.getByRole("heading", { level: 1 })).toHaveText(name);
  await expect.poll(() => answered).toBeGreaterThan(0);
  // The new rows may sit anywhere in the feed: each is scrolled to in turn.
  const fresh = page.locator("article.feed-item[data-new]");
  await expect(async () => {
    if ((await fresh.count()) > 0) await fresh.first().scrollIntoViewIfNeeded({ timeout: 2_000 });
    await baseExpect(fresh).toHaveCount(0, { timeout: 1_500 });
  }).toPass({ timeout: 60_000 });
  await expect(alertsCount).toHaveCount(0);
  await expect(row.locator(".library-row__count")).toHaveCount(0);

  // Unwatching stops it all.
  await page.getByRole("button", { name: "Watch this topic" }).click();
  await expect(page.getByRole("button", { name: "Watch this topic" })).toHaveAttribute("aria-pressed", "false");
});
