// The topic workspace against the reference service: loaded topic, feed filter, a live run,
// the chat, moving between topics and a question after the idle stream has ended.
import { expect as baseExpect, expectAccessible, test } from "./fixtures";
import { expectNamesHoldVisibleText, moveTo, narrow, serviceApi, watchStreams } from "./topicHelpers";

// This machine may be busy: give every expectation time.
const expect = baseExpect.configure({ timeout: 30_000 });
test.describe.configure({ timeout: 180_000 });

// Agent steps slow enough to see a chat wait; idle streams end after 3 s.
test.use({ serviceOptions: { agentStepMs: 120, idleStreamS: 3 } });

test("a researched topic: heading, figures, summary, feed and its source filter", async ({ page, request, serviceUrl, signIn }) => {
  const api = serviceApi(request, serviceUrl, (await signIn({ name: "Rosa Feed" })).token);
  const id = await api.createTopic("Central Bank Rates");
  await api.researched(id);

  await page.goto(`/topic/${id}`);
  await expect(page.getByRole("heading", { level: 1, name: "Central Bank Rates" })).toBeVisible();
  await expect(page.getByRole("navigation", { name: "Breadcrumb" })).toContainText("Central Bank Rates");
  await expect(page.locator(".topic-figure__status")).toHaveText("Monitoring");
  await expect(page.getByText("Executive Summary")).toBeVisible();
  await expect(page.locator(".summary-box")).toContainText("Latest on");
  await expect(page.locator(".summary-box strong").first()).toHaveText("Central Bank Rates");
  // The rows shown: a filter hides the others.
  const items = page.locator(".feed-item:not([hidden])");
  await expect(items).toHaveCount(6);
  await expect(page.getByRole("button", { name: "Show older updates" })).toBeVisible();

  const chips = page.getByRole("group", { name: "Filter by source" }).getByRole("button");
  await expect(chips.first()).toHaveText("All 6");
  await expect(chips.first()).toHaveAttribute("aria-pressed", "true");
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: "e2e/screenshots/topic-1280.png", fullPage: true });
  await expectAccessible(page);
  await expectNamesHoldVisibleText(page);

  const chip = chips.nth(1);
  const count = Number(await chip.locator(".feed-chip__count").textContent());
  const site = (await chip.locator(".feed-chip__label").textContent())!;
  const result = page.getByRole("region", { name: "Aggregated Feed" }).getByRole("status");
  await chip.click();
  await expect(chip).toHaveAttribute("aria-pressed", "true");
  await expect(items).toHaveCount(count);
  await expect(result).toHaveText(`${count} of 6 items shown`);
  for (const row of await items.all()) await expect(row.locator(".feed-item__meta")).toContainText(site);
  await page.screenshot({ path: "e2e/screenshots/topic-filtered-1280.png", fullPage: true });
  await page.setViewportSize({ width: 800, height: 600 });
  await page.screenshot({ path: "e2e/screenshots/topic-filtered-800.png", fullPage: true });
  await page.setViewportSize({ width: 1280, height: 800 });
  await chip.click();
  await expect(items).toHaveCount(6);
  await expect(result).toHaveText("All 6 items shown");

  await narrow(page);
  await page.screenshot({ path: "e2e/screenshots/topic-600.png", fullPage: true });
  await expectAccessible(page);
});

test("the chat: Shift+Enter, the thinking bubble, a Markdown answer and Clear history", async ({ page, request, serviceUrl, signIn }) => {
  const api = serviceApi(request, serviceUrl, (await signIn({ name: "Chen Chat" })).token);
  const id = await api.createTopic("Grid Batteries");
  await api.researched(id);
  await page.goto(`/topic/${id}`);

  const input = page.getByRole("textbox", { name: "Ask the Agent" });
  await expect(page.getByRole("button", { name: "Send" })).toBeDisabled();
  await input.fill("   ");
  await input.press("Enter");
  await expect(input).toHaveValue("   ");
  await input.fill("What changed");
  await input.press("Shift+Enter");
  await input.pressSequentially("this week?");
  await expect(input).toHaveValue("What changed\nthis week?");
  await input.press("Enter");

  await expect(input).toHaveValue("");
  await expect(input).toBeDisabled();
  await expect(page.locator(".chat-bubble--user")).toHaveText("What changed\nthis week?");
  await expect(page.locator(".chat-bubble--pending")).toBeVisible();
  await expect(page.locator(".chat-bubble--pending")).toContainText(/Thinking… |Agent is thinking…/);
  await page.screenshot({ path: "e2e/screenshots/chat-pending-1280.png" });
  await expectAccessible(page);

  const answer = page.locator(".chat-bubble--agent");
  await expect(answer).toHaveCount(1, { timeout: 30_000 });
  await expect(page.locator(".chat-bubble--pending")).toHaveCount(0);
  await expect(answer.locator("table, ul").first()).toBeVisible();
  await expect(input).toBeEnabled();
  // The focus went with the disabled input and is back in it: the next question is typed at once.
  await expect(input).toBeFocused();
  await page.keyboard.type("And next?");
  await expect(input).toHaveValue("And next?");
  await input.fill("");
  await expectNamesHoldVisibleText(page);
  await answer.scrollIntoViewIfNeeded();
  await page.screenshot({ path: "e2e/screenshots/chat-answer-1280.png", fullPage: true });
  await narrow(page);
  await page.screenshot({ path: "e2e/screenshots/chat-answer-600.png", fullPage: true });
  await expectAccessible(page);

  await page.getByRole("button", { name: "Clear history" }).click();
  await expect(page.locator(".chat-bubble")).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Clear history" })).toHaveCount(0);
  expect(await api.get(`/api/topics/${id}/conversations`)).toEqual([]);
});

test("moving between two topics ends with exactly one open stream, for the topic shown", async ({ page, request, serviceUrl, signIn }) => {
  const streams = watchStreams(page);
  const api = serviceApi(request, serviceUrl, (await signIn({ name: "Mira Move" })).token);
  const first = await api.createTopic("Offshore Wind");
  const second = await api.createTopic("Chip Export Rules");
  await api.researched(first);
  await api.researched(second);

  await page.goto(`/topic/${first}`);
  await expect(page.getByRole("heading", { level: 1, name: "Offshore Wind" })).toBeVisible();
  await expect.poll(() => streams.open()).toEqual([expect.stringContaining(`/api/topics/${first}/updates`)]);
  await page.getByRole("group", { name: "Filter by source" }).getByRole("button").nth(1).click();

  await moveTo(page, `/topic/${second}`);
  await expect(page.getByRole("heading", { level: 1, name: "Chip Export Rules" })).toBeVisible();
  await expect(page.getByRole("group", { name: "Filter by source" }).getByRole("button").first()).toHaveAttribute("aria-pressed", "true");
  await moveTo(page, `/topic/${first}`);
  await moveTo(page, `/topic/${second}`);
  await expect(page.getByRole("heading", { level: 1, name: "Chip Export Rules" })).toBeVisible();
  await expect.poll(() => streams.open()).toEqual([expect.stringContaining(`/api/topics/${second}/updates`)]);
});

test("a question asked after the idle stream has ended still gets its answer", async ({ page, request, serviceUrl, signIn }) => {
  const streams = watchStreams(page);
  const api = serviceApi(request, serviceUrl, (await signIn({ name: "Ida Idle" })).token);
  const id = await api.createTopic("Lithium Prices");
  await api.researched(id);
  await page.goto(`/topic/${id}`);
  await expect(page.getByRole("heading", { level: 1, name: "Lithium Prices" })).toBeVisible();
  await expect.poll(() => streams.open()).toHaveLength(1);
  // The service ends an idle stream with "no_update" after 3 s.
  await expect.poll(() => streams.open(), { timeout: 15_000 }).toEqual([]);

  const input = page.getByRole("textbox", { name: "Ask the Agent" });
  await input.fill("Any supply news?");
  await input.press("Enter");
  await expect(page.locator(".chat-bubble--agent")).toHaveCount(1, { timeout: 30_000 });
  await expect(page.locator(".chat-bubble--pending")).toHaveCount(0);
});

test("a route id that is not a number fails without a request", async ({ page, signIn }) => {
  const requests: string[] = [];
  page.on("request", (request) => request.url().includes("/api/topics") && requests.push(request.url()));
  await signIn();
  await page.goto("/topic/abc");
  await expect(page.getByText("Topic not found")).toBeVisible();
  await expect(page.getByRole("navigation", { name: "Breadcrumb" })).toHaveText("Error");
  expect(requests).toEqual([]);
});

test("hostile service text: long unbroken runs wrap in their column, names are isolated, odd links are text", async ({ page, request, serviceUrl, signIn }) => {
  const api = serviceApi(request, serviceUrl, (await signIn({ name: "Hana Hostile" })).token);
  const id = await api.createTopic("Odd Texts");
  await api.researched(id);
  const long = "W".repeat(20_000);
  // The service's answer, as a careless service could write it.
  await page.route(`**/api/topics/${id}`, async (route) => {
    const topic = await (await route.fetch()).json();
    topic.name = "x\u202Egnp.exe";
    topic.breadcrumbs = null;
    topic.executiveSummary.text = long;
    topic.news = [
      { time: "09:00", title: long, summary: long, sources: [{ url: "https://a.example/1" }], tags: [{ label: long, color: "blue" }] },
      { time: "09:05", title: "Data link", summary: "", sources: [{ url: "data:text/html,<script>alert(1)</script>", domain: "d.example" }], tags: [] },
      { time: "09:10", title: "File link", summary: "", sources: [{ url: "file:///etc/passwd" }, { url: "https://b.example/2" }], tags: [] },
    ];
    await route.fulfill({ json: topic });
  });
  await page.goto(`/topic/${id}`);
  const heading = page.getByRole("heading", { level: 1 });
  await expect(heading).toHaveText("x\u202Egnp.exe");
  await expect(heading.locator("bdi")).toHaveCount(1);
  await expect(page.locator(".feed-item")).toHaveCount(3);

  // Nothing is wider than its column; the page has no sideways scroll.
  const widths = await page.evaluate(() => {
    const column = document.querySelector(".topic-page")!.getBoundingClientRect().width;
    const widest = Math.max(...Array.from(document.querySelectorAll(".summary-box, .feed-item, .feed-item__title, .tag-chip"), (e) => e.getBoundingClientRect().width));
    const scroller = document.querySelector(".content-column")!;
    return { column, widest, sideways: scroller.scrollWidth - scroller.clientWidth };
  });
  expect(widths.column).toBeLessThanOrEqual(1280);
  expect(widths.widest).toBeLessThanOrEqual(widths.column + 1);
  expect(widths.sideways).toBeLessThanOrEqual(0);
  await expect(page.locator(".feed-item__title").first()).toHaveCSS("unicode-bidi", "isolate");

  // Only http and https sources are links; the others are shown as text.
  const rows = page.locator(".feed-item");
  await expect(rows.nth(1).getByRole("link")).toHaveCount(0);
  await expect(rows.nth(1).locator(".feed-item__meta")).toContainText("d.example");
  await expect(rows.nth(2).getByRole("link")).toHaveCount(1);
  await expect(rows.nth(2).getByRole("link")).toHaveAttribute("href", "https://b.example/2");

  // The user's own long question wraps in its bubble too.
  const input = page.getByRole("textbox", { name: "Ask the Agent" });
  await input.fill("Q".repeat(10_000));
  await input.press("Enter");
  const bubble = page.locator(".chat-bubble--user");
  await expect(bubble).toHaveCount(1);
  const fits = await bubble.evaluate((element) => element.getBoundingClientRect().width <= element.parentElement!.getBoundingClientRect().width);
  expect(fits).toBe(true);
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: "e2e/screenshots/topic-hostile-text-1280.png" });
});
