// Alerts on time: "Check now" with its progress state finds what a rescan added, and the chosen
// check interval stays with the user across a reload.
import { expect as baseExpect, expectAccessible, test } from "./fixtures";
import { serviceApi } from "./topicHelpers";

test.use({ serviceOptions: { args: ["--rescan-seconds", "2"] } });
const expect = baseExpect.configure({ timeout: 30_000 });
test.describe.configure({ timeout: 180_000 });

test("Check now shows its progress and brings the new items; the interval is kept", async ({ page, request, serviceUrl, signIn }) => {
  const api = serviceApi(request, serviceUrl, (await signIn({ name: "Otto Ontime" })).token);
  const id = await api.createTopic("heat pumps");
  await api.researched(id);
  const { name } = await api.get<{ name: string }>(`/api/topics/${id}`);

  await page.goto(`/topic/${id}`);
  await page.getByRole("button", { name: "Watch this topic" }).click();
  await expect(page.getByRole("button", { name: "Watch this topic" })).toHaveAttribute("aria-pressed", "true");
  const sidebar = page.getByRole("complementary", { name: "Sidebar" });
  await sidebar.getByRole("link", { name: /^Alerts/ }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Alerts" })).toBeVisible();

  // The interval: 10 minutes at first; 30 is kept after a reload.
  const interval = page.getByLabel("Check every");
  await expect(interval).toHaveValue("10");
  await expect(interval.locator("option")).toHaveText(["5 minutes", "10 minutes", "30 minutes", "60 minutes"]);
  await interval.selectOption("30");
  await page.reload();
  await expect(interval).toHaveValue("30");

  // Rescans keep adding items, and the check at start may bring some after the first press.
  const markAllRead = page.getByRole("button", { name: "Mark all read" });
  await expect(async () => {
    if (await markAllRead.isEnabled()) await markAllRead.click();
    await baseExpect(page.getByText("No new items.")).toBeVisible({ timeout: 1_000 });
  }).toPass({ timeout: 30_000 });

  // A rescan adds items; the service's answer to the check is held so that the progress shows.
  const feedSize = async () => (await api.get<{ news: unknown[] }>(`/api/topics/${id}`)).news.length;
  const before = await feedSize();
  await expect.poll(feedSize).toBeGreaterThan(before);
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route(`**/api/topics/${id}`, async (route) => {
    await held;
    await route.continue();
  });
  const checkNow = page.getByRole("button", { name: "Check now" });
  await checkNow.click();
  const checking = page.getByRole("button", { name: "Checking…" });
  await expect(checking).toHaveAttribute("aria-disabled", "true");
  await expect(checking).toBeFocused();
  await expect(page.getByRole("status").filter({ hasText: "Checking the watched topics…" })).toBeVisible();
  await expectAccessible(page);
  release();

  const groups = page.locator(".alert-group");
  await expect(groups).toHaveCount(1);
  await expect(groups.getByRole("link", { name, exact: true })).toHaveAttribute("href", `/topic/${id}`);
  await expect(groups.locator(".alert-item").first()).toContainText("follow-up");
  await expect(page.getByRole("button", { name: "Check now" })).toBeFocused();
  await expect(page.getByRole("status").filter({ hasText: /^Checked at \d{1,2}:\d{2}/ })).toBeVisible();
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: "e2e/screenshots/alerts-check-now-1280.png" });
  await expectAccessible(page);
});

test("a window back after more than a minute hidden checks its watched topics at once, not after a few seconds", async ({ page, request, serviceUrl, signIn }) => {
  const api = serviceApi(request, serviceUrl, (await signIn({ name: "Hedda Hidden" })).token);
  const id = await api.createTopic("tidal power");
  await api.researched(id);
  await page.clock.install();
  await page.goto(`/topic/${id}`);
  const star = page.getByRole("button", { name: "Watch this topic" });
  const topicAnswer = (r: { url: () => string }) => r.url().endsWith(`/api/topics/${id}`);
  const watched = page.waitForResponse(topicAnswer);
  await star.click();
  await watched;
  await page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name: /^Alerts/ }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Alerts" })).toBeVisible();

  const checks: string[] = [];
  page.on("request", (r) => {
    if (topicAnswer(r)) checks.push(r.url());
  });
  const setVisibility = (state: "hidden" | "visible") =>
    page.evaluate((value) => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => value });
      document.dispatchEvent(new Event("visibilitychange"));
    }, state);

  // Hidden for 30 seconds: no check on return.
  await setVisibility("hidden");
  await page.clock.fastForward("00:30");
  await setVisibility("visible");
  // Hidden for two minutes: a check on return.
  await setVisibility("hidden");
  await page.clock.fastForward("02:00");
  const returned = page.waitForResponse(topicAnswer);
  await setVisibility("visible");
  await returned;
  expect(checks).toHaveLength(1);
});
