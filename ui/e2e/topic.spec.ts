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
  await chip.click();
  await expect(chip).toHaveAttribute("aria-pressed", "true");
  await expect(items).toHaveCount(count);
  for (const row of await items.all()) await expect(row.locator(".feed-item__meta")).toContainText(site);
  await chip.click();
  await expect(items).toHaveCount(6);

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
