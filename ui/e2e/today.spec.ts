// Today, the signed-in Overview: the empty states that say what to do, then the new items of a
// watched topic and of another one after rescans (the watched first), the coming week's events,
// each once, and a topic's new items gone from Today once seen on its page.
import { expect as baseExpect, expectAccessible, installStandInShell, test } from "./fixtures";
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
  const otherId = await api.createTopic("heat pumps");
  await api.researched(id);
  await api.researched(otherId);
  const { name } = await api.get<{ name: string }>(`/api/topics/${id}`);
  const { name: otherName } = await api.get<{ name: string }>(`/api/topics/${otherId}`);
  // The desktop window's F5 asks for the stored topics again.
  await installStandInShell(page, { "plugin:notification|notify": null });
  // The other topic is stored by the background fill: its items then are what the user knows of it.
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
  const watchedTopic = topics.filter({ has: page.getByRole("link", { name, exact: true }) });
  await expect(watchedTopic.getByRole("heading", { level: 3 })).toHaveText(`${name}${unread} new`);
  await expect(watchedTopic.getByRole("link", { name, exact: true })).toHaveAttribute("href", `/topic/${id}`);
  const stories = watchedTopic.locator(".today-story");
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

  // The other topic's new items come with the stored topics asked for again: listed after the watched one.
  await page.keyboard.press("F5");
  await expect(topics).toHaveCount(2);
  await expect(topics.nth(0).getByRole("link", { name, exact: true })).toBeVisible();
  await expect(topics.nth(1).getByRole("link", { name: otherName, exact: true })).toBeVisible();
  await expect(topics.nth(1).locator(".today-topic__count")).toHaveText(/^[1-9]\d* new$/);

  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: "e2e/screenshots/today-1280.png" });
  await expectAccessible(page);
  await page.setViewportSize({ width: 800, height: 600 });
  await page.screenshot({ path: "e2e/screenshots/today-800.png" });
  await expectAccessible(page);
  await page.setViewportSize({ width: 1280, height: 800 });

  // The topic's name opens it; its new items count as seen once on screen for a moment, and
  // Today lists them no more (rescans go on adding others meanwhile).
  const listed = await stories.locator(".today-story__title").allTextContents();
  await watchedTopic.getByRole("link", { name, exact: true }).click();
  await expect(page).toHaveURL(new RegExp(`/topic/${id}$`));
  await expect(page.getByRole("heading", { level: 1 })).toHaveText(name);
  const rows = page.locator("article.feed-item");
  await expect(rows.first()).toBeVisible();
  await page.evaluate(() => document.querySelector(".feed-list")?.scrollIntoView({ block: "start" }));
  for (const title of listed) await expect(rows.filter({ hasText: title }).first()).not.toHaveAttribute("data-new");
  await sidebar.getByRole("link", { name: "Overview" }).click();
  await expect(newSection.getByRole("heading", { level: 2 })).toBeVisible();
  for (const title of listed) await expect(newSection.getByText(title, { exact: true })).toHaveCount(0);
});
