// The topic workspace against the reference service: loaded topic, feed filter, a live run,
// the chat, moving between topics and a question after the idle stream has ended.
import type { Page } from "@playwright/test";
import { collectErrors, expect as baseExpect, test } from "./fixtures";
import { checkAxe, createTopic, narrow, call, signIn, waitForResearch } from "./topicHelpers";

// This machine may be busy: give every expectation time.
const expect = baseExpect.configure({ timeout: 30_000 });
test.describe.configure({ timeout: 180_000 });

// Agent steps slow enough to watch a run; idle streams end after 3 s.
test.use({ serviceArgs: ["--agent-step-ms", "120", "--idle-stream-s", "3"] });

/** Navigates within the loaded UI, as a link would. */
async function moveTo(page: Page, path: string) {
  await page.evaluate((to) => {
    history.pushState({}, "", to);
    dispatchEvent(new PopStateEvent("popstate"));
  }, path);
}

/** Counts the update streams the page holds open. */
function watchStreams(page: Page) {
  const open = new Set<unknown>();
  const isStream = (url: string) => /\/api\/topics\/[^/]+\/updates$/.test(url);
  page.on("request", (request) => isStream(request.url()) && open.add(request));
  page.on("requestfinished", (request) => open.delete(request));
  page.on("requestfailed", (request) => open.delete(request));
  return { open: () => [...open].map((request) => (request as { url(): string }).url()) };
}

test("a researched topic: heading, figures, summary, feed and its source filter", async ({ page }) => {
  const errors = collectErrors(page);
  await signIn(page, "Rosa Feed");
  const id = await createTopic(page, "Central Bank Rates");
  await waitForResearch(page, id);

  await page.goto(`/topic/${id}`);
  await expect(page.getByRole("heading", { level: 1, name: "Central Bank Rates" })).toBeVisible();
  await expect(page.getByRole("navigation", { name: "Breadcrumb" })).toContainText("Central Bank Rates");
  await expect(page.locator(".topic-figure__status")).toHaveText("Monitoring");
  await expect(page.getByText("Executive Summary")).toBeVisible();
  await expect(page.locator(".summary-box")).toContainText("Latest on");
  await expect(page.locator(".summary-box strong").first()).toHaveText("Central Bank Rates");
  const items = page.locator(".feed-item");
  await expect(items).toHaveCount(6);
  await expect(page.getByRole("button", { name: "Show older updates" })).toBeVisible();

  const chips = page.getByRole("group", { name: "Filter by source" }).getByRole("button");
  await expect(chips.first()).toHaveText("All 6");
  await expect(chips.first()).toHaveAttribute("aria-pressed", "true");
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: "e2e/screenshots/topic-1280.png", fullPage: true });
  await checkAxe(page);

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
  await checkAxe(page);
  expect(errors).toEqual([]);
});

test("the chat: Shift+Enter, the thinking bubble, a Markdown answer and Clear history", async ({ page }) => {
  const errors = collectErrors(page);
  await signIn(page, "Chen Chat");
  const id = await createTopic(page, "Grid Batteries");
  await waitForResearch(page, id);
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
  await checkAxe(page);

  const answer = page.locator(".chat-bubble--agent");
  await expect(answer).toHaveCount(1, { timeout: 30_000 });
  await expect(page.locator(".chat-bubble--pending")).toHaveCount(0);
  await expect(answer.locator("table, ul").first()).toBeVisible();
  await expect(input).toBeEnabled();
  await answer.scrollIntoViewIfNeeded();
  await page.screenshot({ path: "e2e/screenshots/chat-answer-1280.png", fullPage: true });
  await narrow(page);
  await page.screenshot({ path: "e2e/screenshots/chat-answer-600.png", fullPage: true });
  await checkAxe(page);

  await page.getByRole("button", { name: "Clear history" }).click();
  await expect(page.locator(".chat-bubble")).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Clear history" })).toHaveCount(0);
  expect(await call<unknown[]>(page, "GET", `/api/topics/${id}/conversations`)).toEqual([]);
  expect(errors).toEqual([]);
});

test("moving between two topics ends with exactly one open stream, for the topic shown", async ({ page }) => {
  const errors = collectErrors(page);
  const streams = watchStreams(page);
  await signIn(page, "Mira Move");
  const first = await createTopic(page, "Offshore Wind");
  const second = await createTopic(page, "Chip Export Rules");
  await waitForResearch(page, first);
  await waitForResearch(page, second);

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
  expect(errors).toEqual([]);
});

test("a question asked after the idle stream has ended still gets its answer", async ({ page }) => {
  const errors = collectErrors(page);
  const streams = watchStreams(page);
  await signIn(page, "Ida Idle");
  const id = await createTopic(page, "Lithium Prices");
  await waitForResearch(page, id);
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
  expect(errors).toEqual([]);
});

test("a route id that is not a number fails without a request", async ({ page }) => {
  const requests: string[] = [];
  page.on("request", (request) => request.url().includes("/api/topics") && requests.push(request.url()));
  await signIn(page, "Nia Nonum");
  await page.goto("/topic/abc");
  await expect(page.getByText("Topic not found")).toBeVisible();
  await expect(page.getByRole("navigation", { name: "Breadcrumb" })).toHaveText("Error");
  expect(requests).toEqual([]);
});
