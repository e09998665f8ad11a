// The daily brief: off at first; turned on, at its time it checks the watched topics and gives one
// notification counting what is new, which opens Today; the setting stays with the user.
import { expect as baseExpect, expectAccessible, test } from "./fixtures";
import { recordNotifications } from "./notificationHelpers";
import { serviceApi } from "./topicHelpers";

test.use({ serviceOptions: { args: ["--rescan-seconds", "2"] } });
const expect = baseExpect.configure({ timeout: 30_000 });
test.describe.configure({ timeout: 180_000 });

test("the daily brief counts the new items at its time and opens Today", async ({ page, context, request, serviceUrl, signIn }) => {
  const api = serviceApi(request, serviceUrl, (await signIn({ name: "Bria Brief" })).token);
  const id = await api.createTopic("grid batteries");
  await api.researched(id);
  await context.grantPermissions(["notifications"]);
  const notifications = await recordNotifications(page);
  const morning = new Date();
  morning.setHours(7, 58, 0, 0);
  await page.clock.install({ time: morning });

  await page.goto(`/topic/${id}`);
  await page.getByRole("button", { name: "Watch this topic" }).click();
  await page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name: /^Alerts/ }).click();

  const brief = page.getByRole("switch", { name: "Daily brief" });
  const time = page.getByLabel("Brief at");
  await expect(brief).toHaveAttribute("aria-checked", "false");
  await expect(time).toBeDisabled();
  await expect(time).toHaveValue("08:00");
  await brief.click();
  await expect(brief).toHaveAttribute("aria-checked", "true");
  await expect(time).toBeEnabled();
  await expectAccessible(page);

  // The service rescans meanwhile; at 08:00 the brief checks the watched topic and counts.
  const feedSize = async () => (await api.get<{ news: unknown[] }>(`/api/topics/${id}`)).news.length;
  const before = await feedSize();
  await expect.poll(feedSize).toBeGreaterThan(before);
  expect(await notifications.all()).toEqual([]);
  await page.clock.fastForward("02:30");
  await expect
    .poll(async () => (await notifications.all()).filter((note) => note.title === "Kestrane daily brief"))
    .toEqual([{ title: "Kestrane daily brief", body: expect.stringMatching(/^1 topic has \d+ new items?$/) }]);
  const index = (await notifications.all()).findIndex((note) => note.title === "Kestrane daily brief");
  await notifications.click(index);
  await expect(page).toHaveURL(/\/$/);
  await expect(page.getByRole("heading", { level: 2, name: /New since your last visit/ })).toBeVisible();

  // The setting stays with the user.
  await page.goto("/alerts");
  await expect(brief).toHaveAttribute("aria-checked", "true");
  await expect(time).toHaveValue("08:00");
});
