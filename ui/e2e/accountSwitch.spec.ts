// One window, two accounts: after a logout, or when another account signs in, nothing of the
// previous account stays on screen or in the search palette (the Library, the topic page, the
// searched feeds), and the next account's Library is fetched at once. The browser road signs in
// through the page; the desktop road through the stand-in bridge's deep links, without a reload.
import type { APIRequestContext, Page } from "@playwright/test";
import { DEMO_ACCOUNTS, expect, expectAccessible, test } from "./fixtures";
import { library, row } from "./libraryHelpers";

test.use({ serviceOptions: { demo: true } });

const AVERY_TOPIC = "Climate Science Research";
const sidebar = (page: Page) => page.getByRole("complementary", { name: "Sidebar" });

/** The palette's options for `typed`; closes it again. */
async function paletteOptions(page: Page, typed: string): Promise<string[]> {
  await page.keyboard.press("Control+k");
  const box = page.getByRole("combobox", { name: "Search topics, sources, or insights" });
  await expect(box).toBeFocused();
  await box.fill(typed);
  // The results follow the text as it is typed; give them the frame they are drawn in.
  await page.waitForFunction(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))));
  const options = await page.getByRole("option").allTextContents();
  await page.keyboard.press("Escape");
  await expect(box).toHaveCount(0);
  return options;
}

/** Types `typed` into the palette and waits for a result that holds it (text results come from the search worker). */
async function paletteFinds(page: Page, typed: string) {
  await page.keyboard.press("Control+k");
  const box = page.getByRole("combobox", { name: "Search topics, sources, or insights" });
  await expect(box).toBeFocused();
  await box.fill(typed);
  await expect(page.getByRole("option").filter({ hasText: typed }).first()).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(box).toHaveCount(0);
}

/** Opens Avery's topic from the tree; answers the title of its first feed item. */
async function openAveryTopic(page: Page): Promise<string> {
  await row(page, AVERY_TOPIC).click();
  await expect(page.getByRole("heading", { level: 1, name: AVERY_TOPIC })).toBeVisible();
  const title = (await page.locator(".feed-item__title a").first().textContent())!.trim();
  await paletteFinds(page, AVERY_TOPIC);
  await paletteFinds(page, title);
  return title;
}

/** Nothing of Avery's: not in the Library, not on the page, not in the palette. */
async function expectNothingOfAvery(page: Page, feedTitle: string) {
  await expect(row(page, "Markets")).toHaveCount(0);
  await expect(page.getByRole("heading", { level: 1, name: AVERY_TOPIC })).toHaveCount(0);
  expect(await paletteOptions(page, AVERY_TOPIC)).not.toContainEqual(expect.stringContaining(AVERY_TOPIC));
  // The search covers every stored topic: the next account may have the same story in a topic
  // of its own (the demo accounts share stories), never in Avery's topic.
  expect((await paletteOptions(page, feedTitle)).filter((option) => option.includes(AVERY_TOPIC))).toEqual([]);
}

// Signed out, the topic page's and the tree's requests are refused (401), and said so.
const SIGNED_OUT_LINES = [/^Failed to load resource: the server responded with a status of 401 \(Unauthorized\)$/, /^Failed to load topic: /];

test("browser road: a logout empties the Library, the topic page and the palette; the next account sees only its own", async ({ page, signIn, consoleWatch }) => {
  consoleWatch.expectErrors(...SIGNED_OUT_LINES);
  await signIn({ demo: "avery" });
  await page.goto("/");
  await expect(row(page, "Markets")).toBeVisible();
  const feedTitle = await openAveryTopic(page);

  await sidebar(page).getByRole("button", { name: "Logout" }).click();
  await expect(sidebar(page).getByRole("button", { name: "Sign In" })).toBeVisible();
  await expect(library(page).getByRole("treeitem")).toHaveCount(0);
  await expect(page.getByRole("alert")).toContainText("Failed to load topic");
  await expectNothingOfAvery(page, feedTitle);

  // Jonah signs in through the stand-in consent page; the page comes back to "/".
  await sidebar(page).getByRole("button", { name: "Sign In" }).click();
  await page.getByRole("button", { name: "Continue with Google" }).click();
  await expect(page).toHaveURL(/\/o\/oauth2\/v2\/auth\?/);
  await page.getByRole("button", { name: new RegExp(DEMO_ACCOUNTS.jonah.email.replace(/\./g, "\\.")) }).click();
  await expect(sidebar(page).getByText(DEMO_ACCOUNTS.jonah.name)).toBeVisible();
  await expect(row(page, "Reading List")).toBeVisible();
  await expectNothingOfAvery(page, feedTitle);
});

/** The code the stand-in consent page gives `account` for the authorization the UI opened. */
async function consentCode(request: APIRequestContext, serviceUrl: string, authorization: URL, account: keyof typeof DEMO_ACCOUNTS) {
  authorization.searchParams.set("redirect_uri", `${serviceUrl}/auth/callback`);
  const consentUrl = `${serviceUrl}${authorization.pathname}?${authorization.searchParams}`;
  const html = await (await request.get(consentUrl)).text();
  const formToken = /name="form_token" value="([^"]+)"/.exec(html)?.[1];
  const escaped = DEMO_ACCOUNTS[account].email.replace(/[.]/g, "\\.");
  const userId = new RegExp(`name="user_id" value="(\\d+)">(?:(?!</form>).)*?${escaped}`).exec(html)?.[1];
  expect(formToken && userId, "the consent page lists the demo account").toBeTruthy();
  const form = { ...Object.fromEntries(authorization.searchParams), action: "choose", user_id: userId!, form_token: formToken! };
  const chosen = await request.post(`${serviceUrl}${authorization.pathname}`, { form, maxRedirects: 0 });
  return new URL(chosen.headers().location!).searchParams.get("code")!;
}

test("desktop road: logout and another account's deep link, in one page that never reloads", async ({ page, request, serviceUrl, consoleWatch, standInShell }) => {
  // Jonah's window still shows Avery's topic for a moment: its reload is refused (404) and said so.
  consoleWatch.expectErrors(/^Failed to load resource: the server responded with a status of 404 \(Not Found\)$/, /^Failed to fetch tree structure: /, ...SIGNED_OUT_LINES);
  const shell = await standInShell();
  let opened = 0;
  /** "Continue with Google" in the open sign-in dialog: the authorization the system browser gets. */
  const startSignIn = async () => {
    await page.getByRole("dialog").getByRole("button", { name: "Continue with Google" }).click();
    return new URL(await shell.nextOpened(opened++));
  };
  /** The deep link that `account`'s consent to `authorization` sends back to the window. */
  const deliver = async (account: keyof typeof DEMO_ACCOUNTS, authorization: URL) => {
    const code = await consentCode(request, serviceUrl, authorization, account);
    const state = authorization.searchParams.get("state")!;
    await shell.emit("deep-link://new-url", [`kestrane://auth/callback?code=${encodeURIComponent(code)}&state=${encodeURIComponent(state)}`]);
    await expect(sidebar(page).getByText(DEMO_ACCOUNTS[account].name)).toBeVisible();
  };
  await page.goto("/");
  await page.evaluate(() => ((window as unknown as { samePage: boolean }).samePage = true));
  await expect.poll(() => consoleWatch.lines).toContain("Deep Link Listener ready");

  await sidebar(page).getByRole("button", { name: "Sign In" }).click();
  await deliver("avery", await startSignIn());
  await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
  // The new account's Library comes at once, without a change of route.
  await expect(row(page, "Markets")).toBeVisible();
  const feedTitle = await openAveryTopic(page);

  await sidebar(page).getByRole("button", { name: "Logout" }).click();
  await expect(library(page).getByRole("treeitem")).toHaveCount(0);
  await expectNothingOfAvery(page, feedTitle);

  // Two sign-ins started; Jonah's completes first.
  await sidebar(page).getByRole("button", { name: "Sign In" }).click();
  const forJonah = await startSignIn();
  const forAvery = await startSignIn();
  await deliver("jonah", forJonah);
  await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
  await expect(row(page, "Reading List")).toBeVisible();
  await expect(page.getByRole("alert")).toContainText("This topic no longer exists");
  await expectNothingOfAvery(page, feedTitle);

  // Still signed in as Jonah, Avery's link arrives: a change of user without a logout.
  await deliver("avery", forAvery);
  await expect(sidebar(page).getByText(DEMO_ACCOUNTS.jonah.name)).toHaveCount(0);
  await expect(row(page, "Markets")).toBeVisible();
  await expect(row(page, "Reading List")).toHaveCount(0);
  expect(await paletteOptions(page, "Space Launch")).not.toContainEqual(expect.stringContaining("Space Launch Industry"));
  await expectAccessible(page);
  expect(await page.evaluate(() => (window as unknown as { samePage?: boolean }).samePage)).toBe(true);
});
