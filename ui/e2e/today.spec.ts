// Today, the signed-in Overview: the empty states that say what to do, then a watched topic's new
// items after a rescan and the coming week's events, each once.
import { expect as baseExpect, expectAccessible, test } from "./fixtures";
import { serviceApi } from "./topicHelpers";

test.use({ serviceOptions: { args: ["--rescan-seconds", "2"] } });
const expect = baseExpect.configure({ timeout: 30_000 });
test.describe.configure({ timeout: 180_000 });

const day = (offset: number, time: string) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${time}`;
};

test("Today lists the new stories of watched topics and the week's events", async ({ page, request, serviceUrl, signIn }) => {
  const api = serviceApi(request, serviceUrl, (await signIn({ name: "Tilda Today" })).token);
  const sidebar = page.getByRole("complementary", { name: "Sidebar" });
  const newSection = page.getByRole("region", { name: "New since your last visit" });
  const comingSection = page.getByRole("region", { name: "Coming up" });

  // Nothing watched, no events: each section says what to do.
  await page.goto("/");
  await expect(page.getByRole("textbox", { name: "Ask anything" })).toBeVisible();
  await expect(newSection.getByText(/^Star a topic to follow it/)).toBeVisible();
  await expect(comingSection.getByText("No events in the next 7 days.", { exact: false })).toBeVisible();
  await expectAccessible(page);

  const id = await api.createTopic("offshore wind");
  await api.researched(id);
  const { name } = await api.get<{ name: string }>(`/api/topics/${id}`);
  await page.goto(`/topic/${id}`);
  await page.getByRole("button", { name: "Watch this topic" }).click();
  await expect(page.getByRole("button", { name: "Watch this topic" })).toHaveAttribute("aria-pressed", "true");
  await sidebar.getByRole("link", { name: /^Alerts/ }).click();
  const markAllRead = page.getByRole("button", { name: "Mark all read" });
  await expect(page.getByRole("heading", { level: 1, name: "Alerts" })).toBeVisible();
  if (await markAllRead.isEnabled()) await markAllRead.click();
  await sidebar.getByRole("link", { name: "Overview" }).click();
  await expect(newSection.getByText(/^Nothing new since \d{1,2}:\d{2}/)).toBeVisible();

  // The same event from two topics, one later than the week, one past: a stand-in calendar.
  await page.route("**/api/calendar/events", (route) =>
    route.fulfill({
      json: [
        { time: day(1, "10:00"), title: "Grid connection auction", topic_name: name, tags: [] },
        { time: day(-1, "09:00"), title: "Past hearing", topic_name: name, tags: [] },
        { time: day(1, "10:00"), title: "Grid  connection auction", topic_name: "Energy prices", tags: [] },
        { time: day(3, "14:00"), title: "Turbine makers report results", topic_name: "Energy prices", tags: [] },
        { time: day(9, "14:00"), title: "Beyond the week", topic_name: name, tags: [] },
      ],
    }),
  );

  // A rescan adds items; Check now finds them; Today shows them.
  const feedSize = async () => (await api.get<{ news: unknown[] }>(`/api/topics/${id}`)).news.length;
  const before = await feedSize();
  await expect.poll(feedSize).toBeGreaterThan(before);
  await sidebar.getByRole("link", { name: /^Alerts/ }).click();
  await page.getByRole("button", { name: "Check now" }).click();
  await expect(page.locator(".alert-group")).toHaveCount(1);
  const unread = await page.locator(".alert-group .alert-item").count();
  await sidebar.getByRole("link", { name: "Overview" }).click();

  const topics = newSection.locator(".today-topic");
  await expect(topics).toHaveCount(1);
  await expect(topics.getByRole("heading", { level: 3 })).toHaveText(`${name}${unread} new`);
  await expect(topics.getByRole("link", { name, exact: true })).toHaveAttribute("href", `/topic/${id}`);
  const stories = topics.locator(".today-story");
  await expect(stories).toHaveCount(Math.min(3, unread));
  await expect(stories.first().locator(".today-story__title")).toContainText("follow-up");
  await expect(stories.first().locator("a.today-story__title")).toHaveAttribute("href", /^https:\/\/.*followup=/);
  await expect(stories.first().locator(".today-story__meta")).toHaveText(/^\S+\.\S+ · \S/);

  const events = comingSection.getByRole("listitem");
  await expect(events).toHaveCount(2);
  await expect(events.nth(0)).toContainText("Grid connection auction");
  await expect(events.nth(0)).toContainText("from 2 topics");
  await expect(events.nth(1)).toContainText("Turbine makers report results");
  await expect(events.nth(1)).toContainText("Energy prices");

  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: "e2e/screenshots/today-1280.png" });
  await expectAccessible(page);
  await page.setViewportSize({ width: 800, height: 600 });
  await page.screenshot({ path: "e2e/screenshots/today-800.png" });
  await expectAccessible(page);
  await page.setViewportSize({ width: 1280, height: 800 });

  // The topic's name opens it, which reads its new items.
  await topics.getByRole("link", { name, exact: true }).click();
  await expect(page).toHaveURL(new RegExp(`/topic/${id}$`));
  await expect(page.getByRole("heading", { level: 1 })).toHaveText(name);
  await sidebar.getByRole("link", { name: "Overview" }).click();
  await expect(newSection.getByText(/^Nothing new since/)).toBeVisible();
});
