// The quick switcher over every stored topic: topics never opened are stored in the background,
// and a word of their feed or of the agent's answer in their conversation is found, marked, and
// opened in its topic by Enter. Another account's switcher finds none of it.
import type { Page } from "@playwright/test";
import { expect as baseExpect, expectAccessible, signInAccount, switchStoredSignIn, test } from "./fixtures";
import { row } from "./libraryHelpers";
import { serviceApi } from "./topicHelpers";

const expect = baseExpect.configure({ timeout: 30_000 });
test.describe.configure({ timeout: 240_000 });

interface FeedItem {
  title: string;
}
interface Message {
  id: number;
  role: string;
  content: string;
}

const box = (page: Page) => page.getByRole("combobox", { name: "Search topics, sources, or insights" });

/** Opens the switcher and types `query`; the group `group` then holds an option with `text`. */
async function search(page: Page, query: string, group: string, text: string) {
  await page.keyboard.press("Control+k");
  await expect(box(page)).toBeFocused();
  await box(page).fill(query);
  const option = page.getByRole("group", { name: group }).getByRole("option").filter({ hasText: text }).first();
  // The topics are stored and indexed in the background: the answer follows once they are.
  await expect(option).toBeVisible({ timeout: 90_000 });
  return option;
}

/** Moves the active option down to `option`, then presses Enter. */
async function enterOn(page: Page, option: ReturnType<Page["getByRole"]>) {
  const id = await option.getAttribute("id");
  for (let n = 0; n < 30 && (await box(page).getAttribute("aria-activedescendant")) !== id; n++) await page.keyboard.press("ArrowDown");
  await expect(box(page)).toHaveAttribute("aria-activedescendant", id!);
  await page.keyboard.press("Enter");
}

/** Two words of a title that the search should find it by: its longest. */
function wordsOf(title: string): string {
  const words = title.match(/\p{L}{5,}/gu) ?? [];
  return [...words].sort((a, b) => b.length - a.length).slice(0, 2).join(" ") || title;
}

test("finds words of topics never opened, in a feed item and in an agent's answer, and opens each in its topic", async ({ page, request, serviceUrl, signIn }) => {
  const account = await signIn();
  const api = serviceApi(request, serviceUrl, account.token);
  const harbour = await api.createTopic("Quillwort harbour");
  const orchard = await api.createTopic("Basalt orchard");
  await api.researched(harbour);
  await api.researched(orchard);
  // A question whose answer names the topic: "Here is what stands out for **Quillwort Harbour**".
  const asked = await request.post(`${serviceUrl}/api/topics/${harbour}/chat`, {
    headers: { Authorization: `Bearer ${account.token}` },
    data: { message: "What stands out?" },
  });
  expect(asked.ok()).toBe(true);
  await expect
    .poll(async () => (await api.get<Message[]>(`/api/topics/${harbour}/conversations`)).some((m) => m.role === "assistant"), { timeout: 60_000 })
    .toBe(true);
  const answer = (await api.get<Message[]>(`/api/topics/${harbour}/conversations`)).find((m) => m.role === "assistant")!;
  const { news } = await api.get<{ news: FeedItem[] }>(`/api/topics/${orchard}`);
  const title = news[0].title;
  const query = wordsOf(title);

  // Neither topic is opened: the Library alone is drawn.
  await page.goto("/");
  await expect(row(page, "Basalt Orchard")).toBeVisible();

  const item = await search(page, query, "News", title);
  // The matched words are marked, as text.
  for (const word of query.split(" ")) await expect(item.locator("mark").filter({ hasText: new RegExp(`^${word}`, "i") }).first()).toBeVisible();
  await expectAccessible(page);
  await enterOn(page, item);
  await expect(page).toHaveURL(new RegExp(`/topic/${orchard}$`));
  const row_ = page.locator(".feed-item.search-hit");
  await expect(row_).toContainText(title);
  await expect(row_).toBeFocused();

  const message = await search(page, "quillwort", "Conversations", "Quillwort");
  await expect(message.locator("mark").first()).toHaveText(/^quillwort$/i);
  await expect(page.getByRole("group", { name: "Topics" })).toBeVisible();
  await expectAccessible(page);
  await enterOn(page, message);
  await expect(page).toHaveURL(new RegExp(`/topic/${harbour}$`));
  const bubble = page.locator(`[data-message-id="${answer.id}"]`);
  await expect(bubble).toBeFocused();
  await expect(bubble).toHaveClass(/search-hit/);
});

test("another account's switcher finds nothing of the first, whose store is gone", async ({ page, request, serviceUrl, signIn }) => {
  const first = await signIn();
  const api = serviceApi(request, serviceUrl, first.token);
  const topic = await api.createTopic("Zirconia lagoon");
  await api.researched(topic);
  const { news } = await api.get<{ news: FeedItem[] }>(`/api/topics/${topic}`);
  const title = news[0].title;

  await page.goto("/");
  await expect(row(page, "Zirconia Lagoon")).toBeVisible();
  await search(page, wordsOf(title), "News", title);
  await page.keyboard.press("Escape");
  const firstStore = `kestrane-account:${first.user.id}`;
  expect(await page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name))).toContain(firstStore);

  // Another user signs in in this window.
  const second = await signInAccount(request, serviceUrl);
  await switchStoredSignIn(page, second);
  await page.goto("/");
  await expect(page.getByRole("complementary", { name: "Sidebar" }).getByText(second.user.name)).toBeVisible();
  await expect(row(page, "Zirconia Lagoon")).toHaveCount(0);
  await expect.poll(async () => page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name))).not.toContain(firstStore);
  await page.keyboard.press("Control+k");
  await box(page).fill(wordsOf(title));
  await expect(page.getByRole("dialog", { name: "Search" }).getByRole("status")).toContainText("No results");
  await expect(page.getByRole("option")).toHaveCount(0);
});
