// A new topic's first research run, watched live on its page.
import { expect as baseExpect, expectAccessible, test } from "./fixtures";
import { expectNamesHoldVisibleText, narrow, serviceApi } from "./topicHelpers";

// Agent steps slow enough that the page opens while the run is under way.
test.use({ serviceOptions: { agentStepMs: 700 } });
const expect = baseExpect.configure({ timeout: 30_000 });
test.describe.configure({ timeout: 180_000 });

test("a new topic's live run: Researching, search cards, agent log, feed and title", async ({ page, request, serviceUrl, signIn }) => {
  const api = serviceApi(request, serviceUrl, (await signIn({ name: "Lars Live" })).token);
  const id = await api.createTopic("quantum sensing startups");
  await page.goto(`/topic/${id}`);

  await expect(page.getByText("Researching", { exact: true })).toBeVisible();
  await expect(page.locator(".agent-log")).toContainText("📋 Planning the research");
  const cards = page.locator(".search-card");
  const first = cards.first();
  await expect(first).toContainText("Searched the web");
  await expect(first).toContainText("3 results");
  // A card stored as finished comes folded: unfold it from the keyboard.
  const header = first.getByRole("button");
  if ((await header.getAttribute("aria-expanded")) === "false") {
    await header.focus();
    await page.keyboard.press("Enter");
    await expect(header).toHaveAttribute("aria-expanded", "true");
  }
  await expect(first.locator(".search-card__footer")).toHaveText(/Done/);
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: "e2e/screenshots/live-run-1280.png" });
  await expectAccessible(page);
  await expectNamesHoldVisibleText(page);
  await narrow(page);
  await page.screenshot({ path: "e2e/screenshots/live-run-600.png" });
  await page.setViewportSize({ width: 1280, height: 800 });

  // agent_done: the figure and the cards go, the summary replaces the log, the feed is there.
  await expect(page.getByText("Researching", { exact: true })).toHaveCount(0, { timeout: 60_000 });
  await expect(cards).toHaveCount(0);
  await expect(page.locator(".agent-log")).toHaveCount(0);
  await expect(page.locator(".summary-box")).toContainText("Latest on");
  await expect(page.locator(".feed-item")).toHaveCount(6);
  await expect(page.getByRole("heading", { level: 1 })).toHaveText("Quantum Sensing Startups");
  await expect(page.getByRole("navigation", { name: "Breadcrumb" })).toContainText("Quantum Sensing Startups");

});

