// New items on a topic page: the items that arrived since the last visit carry a "New" mark under
// a "N new since 14:32" divider, count as seen once on screen for a moment (the rows scrolled to,
// not the rest), and the Unread chip, u, m and Mark as read work by keyboard; what was seen stays
// seen after a reload.
import { expect as baseExpect, expectAccessible, test } from "./fixtures";
import { moveTo, serviceApi } from "./topicHelpers";

const expect = baseExpect.configure({ timeout: 30_000 });
test.describe.configure({ timeout: 180_000 });

const FRESH = [
  "Harbour cranes arrive for the new turbine base",
  "Cable ship leaves port a week early",
  "Fishermen and developers sign a seabed pact",
  "Storm pauses blade installation",
  "Grid operator names the landfall site",
  "Insurers price the first floating array",
  "Union wins a training fund for technicians",
  "Seabirds tracked around the monopiles",
  "Port city bids for an assembly hall",
  "Regulator opens a consultation on noise",
  "Steel plant signs a supply deal",
  "Ferry route moved around the wind zone",
];

test("new items are marked under the divider, seen once on screen, and read by keyboard", async ({ page, request, serviceUrl, signIn }) => {
  const api = serviceApi(request, serviceUrl, (await signIn({ name: "Nina Newitems" })).token);
  const id = await api.createTopic("offshore wind");
  await api.researched(id);
  await page.setViewportSize({ width: 1280, height: 800 });

  // The first visit: what the feed holds is known, nothing is new.
  await page.goto(`/topic/${id}`);
  const rows = page.locator("article.feed-item");
  await expect(rows.first()).toBeVisible();
  const unreadChip = page.getByRole("button", { name: /^Unread/ });
  await expect(unreadChip).toHaveText("Unread 0");
  await expect(page.locator(".feed-divider")).toHaveCount(0);
  await page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name: "Overview" }).click();

  // Twelve items arrive before the next visit, at the top of the feed.
  const fresh = FRESH.map((title, index) => ({
    time: `12:${String(10 + index)}`,
    title,
    summary: `${title}, as reported this morning.`,
    tags: [],
    sources: [{ url: `https://news${index}.example.org/story-${index}`, domain: `news${index}.example.org` }],
  }));
  await page.route(`**/api/topics/${id}`, async (route) => {
    const response = await route.fetch();
    const topic = (await response.json()) as { news: unknown[] };
    await route.fulfill({ response, json: { ...topic, news: [...fresh, ...topic.news] } });
  });
  await moveTo(page, `/topic/${id}`);
  const divider = page.locator(".feed-divider");
  await expect(divider).toHaveText(/^12 new since \d{2}:\d{2}$/);
  const row = (title: string) => rows.filter({ hasText: title });
  // The divider stands above the first new row.
  await expect(page.locator(".feed-divider + article.feed-item")).toContainText(FRESH[0]);
  const last = row(FRESH[FRESH.length - 1]);
  await expect(last).toHaveAttribute("data-new", "");
  await expect(last.getByText("New", { exact: true })).toBeAttached();
  await page.evaluate(() => document.fonts.ready);
  await divider.scrollIntoViewIfNeeded();
  await page.screenshot({ path: "e2e/screenshots/new-items-1280.png" });
  await expectAccessible(page);

  // The rows on screen count as seen after a moment; a row below the screen does not, until
  // scrolled to. The divider keeps what was new when the page opened.
  await expect(row(FRESH[0])).not.toHaveAttribute("data-new");
  await expect(last).toHaveAttribute("data-new", "");
  await last.scrollIntoViewIfNeeded();
  await expect(last).not.toHaveAttribute("data-new");
  await expect(divider).toHaveText(/^12 new since/);
  // The chip counts the rows still new (rows on screen may still be turning seen: once it holds).
  let unseen = 0;
  await expect(async () => {
    unseen = await page.locator("article.feed-item[data-new]").count();
    await baseExpect(unreadChip).toHaveText(`Unread ${unseen}`, { timeout: 1_500 });
  }).toPass({ timeout: 30_000 });

  // By keyboard: m marks the focused row unseen, u shows the unread rows only, m again marks it
  // seen (it stays shown until the filter is off), u shows every row again.
  const first = row(FRESH[0]);
  // The feed's one Tab stop, then Home: the first row.
  const stop = page.locator('article.feed-item[tabindex="0"]');
  await stop.focus();
  await page.keyboard.press("Home");
  await expect(first).toBeFocused();
  await page.keyboard.press("m");
  await expect(first).toHaveAttribute("data-new", "");
  await expect(unreadChip).toHaveText(`Unread ${unseen + 1}`);
  await page.keyboard.press("u");
  await expect(unreadChip).toHaveAttribute("aria-pressed", "true");
  await expect(page.locator("article.feed-item:not([hidden])")).toHaveCount(unseen + 1);
  await expect(first).toBeFocused();
  await expect(page.getByRole("status").filter({ hasText: `${unseen + 1} unread` })).toBeAttached();
  await expectAccessible(page);
  // It composes with a site's chip: that site's unread rows.
  const shown = page.locator("article.feed-item:not([hidden])");
  const siteChip = page.getByRole("group", { name: "Filter by source" }).getByRole("button", { name: /^news0\.example\.org/ });
  await siteChip.click();
  await expect(shown).toHaveCount(1);
  await expect(shown).toContainText(FRESH[0]);
  await siteChip.click();
  await expect(shown).toHaveCount(unseen + 1);
  await first.focus();
  await expect(first).toBeFocused();
  await page.keyboard.press("m");
  await expect(first).not.toHaveAttribute("data-new");
  await expect(first).toBeVisible();
  await page.keyboard.press("u");
  await expect(unreadChip).toHaveAttribute("aria-pressed", "false");
  await expect(page.locator("article.feed-item[hidden]")).toHaveCount(0);

  // Mark as read: nothing is new, and it stays so after a reload.
  const markAsRead = page.getByRole("button", { name: "Mark as read" });
  if (unseen > 0) await markAsRead.click();
  await expect(page.locator("article.feed-item[data-new]")).toHaveCount(0);
  await expect(unreadChip).toHaveText("Unread 0");
  await expect(markAsRead).toBeDisabled();
  await page.reload();
  await expect(rows.first()).toBeVisible();
  await expect(unreadChip).toHaveText("Unread 0");
  await expect(page.locator(".feed-divider")).toHaveCount(0);

  // The shortcuts dialog lists u and m.
  await stop.focus();
  await page.keyboard.press("?");
  const dialog = page.getByRole("dialog", { name: "Keyboard shortcuts" });
  await expect(dialog.getByText("Unread items only / mark the item read or unread")).toBeVisible();
});

test("two windows of one account agree on what is read", async ({ page, context, request, serviceUrl, signIn }) => {
  const api = serviceApi(request, serviceUrl, (await signIn({ name: "Tomas Twowindows" })).token);
  const id = await api.createTopic("offshore wind");
  await api.researched(id);
  await page.goto(`/topic/${id}`);
  const other = await context.newPage();
  await other.goto(`/topic/${id}`);
  const firstRow = (p: typeof page) => p.locator("article.feed-item").first();
  await expect(firstRow(page)).toBeVisible();
  await expect(firstRow(other)).toBeVisible();
  await expect(page.getByRole("button", { name: /^Unread/ })).toHaveText("Unread 0");

  // m in one window marks the item unseen in the other too.
  await page.locator('article.feed-item[tabindex="0"]').focus();
  await page.keyboard.press("Home");
  await page.keyboard.press("m");
  await expect(firstRow(page)).toHaveAttribute("data-new", "");
  await expect(firstRow(other)).toHaveAttribute("data-new", "");
  await expect(other.getByRole("button", { name: /^Unread/ })).toHaveText("Unread 1");

  // Mark as read in the other window: read in both.
  await other.getByRole("button", { name: "Mark as read" }).click();
  await expect(firstRow(other)).not.toHaveAttribute("data-new");
  await expect(firstRow(page)).not.toHaveAttribute("data-new");
  await expect(page.getByRole("button", { name: /^Unread/ })).toHaveText("Unread 0");
  await other.close();
});
