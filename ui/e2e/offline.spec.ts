// A start while the service cannot be reached: the account's local store draws the tree and the
// topic, one line says since when, every action that needs the service is disabled with that
// reason, and the page comes back by itself when the service answers again. Another account
// signing in on the same window finds nothing of the first.
import type { Page } from "@playwright/test";
import { expect, expectAccessible, SIGNED_OUT_TREE_FETCH, signInAccount, switchStoredSignIn, test } from "./fixtures";
import { row } from "./libraryHelpers";
import { serviceApi } from "./topicHelpers";

const UNREACHABLE = /^Failed to load resource: net::ERR_CONNECTION_REFUSED$/;
const OFFLINE_LINE = /^Offline — showing what was loaded at \d{1,2}:\d{2}/;

/** The keys of one kind of record in the signed-in account's store (empty when it has none). */
const storedKeys = (page: Page, kind: string) =>
  page.evaluate(async (storeName) => {
    const account = (JSON.parse(localStorage.getItem("user") ?? "{}") as { id?: unknown }).id;
    return new Promise<string[]>((resolve) => {
      const open = indexedDB.open(`kestrane-account:${String(account)}`);
      // No store yet: this look must not make one.
      open.onupgradeneeded = () => open.transaction?.abort();
      open.onerror = () => resolve([]);
      open.onsuccess = () => {
        const db = open.result;
        const keys = db.transaction(storeName).objectStore(storeName).getAllKeys();
        keys.onsuccess = () => {
          db.close();
          resolve(keys.result.map(String));
        };
      };
    });
  }, kind);

const cutOff = (page: Page) => page.route("**/api/**", (route) => route.abort("connectionrefused"));

test("a start without the service shows the stored tree and topic, disables what needs the service, and comes back by itself", async ({
  page,
  signIn,
  request,
  serviceUrl,
  consoleWatch,
}) => {
  consoleWatch.expectErrors(UNREACHABLE, /^Failed to fetch tree structure: /, /^Failed to load topic: /);
  const { token } = await signIn();
  const id = await serviceApi(request, serviceUrl, token).createTopic("Night Trains");
  await page.goto(`/topic/${id}`);
  await expect(page.getByRole("heading", { level: 1, name: "Night Trains" })).toBeVisible();
  await expect(row(page, "Night Trains")).toBeVisible();
  await expect.poll(() => storedKeys(page, "topics")).toContain(String(id));
  await expect.poll(() => storedKeys(page, "tree")).toEqual(["tree"]);

  await cutOff(page);
  await page.reload();
  await expect(page.getByRole("heading", { level: 1, name: "Night Trains" })).toBeVisible();
  await expect(row(page, "Night Trains")).toBeVisible();
  const line = page.getByText(OFFLINE_LINE);
  await expect(line).toBeVisible();
  await expect(page.getByText(/Offline/)).toHaveCount(1);
  await expect(page.getByRole("alert")).toHaveCount(0);

  // What needs the service is disabled, and says why; a question written now stays in the field.
  const question = page.getByRole("textbox", { name: "Ask the Agent" });
  await question.fill("Which lines run tonight?");
  const send = page.getByRole("button", { name: "Send" });
  await expect(send).toBeDisabled();
  await expect(send).toHaveAccessibleDescription(OFFLINE_LINE);
  await expect(send).toHaveAttribute("title", /offline/i);
  await question.press("Enter");
  await expect(question).toHaveValue("Which lines run tonight?");
  const create = page.getByRole("button", { name: "Create Folder" });
  await expect(create).toBeDisabled();
  await expect(create).toHaveAccessibleDescription(OFFLINE_LINE);
  await row(page, "Night Trains").getByRole("button", { name: "More actions" }).first().click();
  const menu = page.getByRole("menu", { name: "More actions" });
  const remove = menu.getByRole("menuitem", { name: "Delete" });
  await expect(remove).toHaveAttribute("aria-disabled", "true");
  await expect(remove).toHaveAccessibleDescription(OFFLINE_LINE);
  await expectAccessible(page);
  await remove.click({ force: true });
  await expect(page.getByRole("alertdialog")).toHaveCount(0);
  await page.keyboard.press("Escape");

  // The service answers again: no reload, the line goes and the actions come back.
  await page.unroute("**/api/**");
  await page.evaluate(() => window.dispatchEvent(new Event("online")));
  await expect(line).toHaveCount(0, { timeout: 30_000 });
  await expect(send).toBeEnabled();
  await expect(question).toHaveValue("Which lines run tonight?");
  await expect(create).toBeEnabled();
});

test("another account signing in finds nothing of the first, offline too, and a logout deletes the account's store", async ({
  page,
  signIn,
  request,
  serviceUrl,
  consoleWatch,
}) => {
  // The logout on the topic page: the page and the tree are asked for again, signed out.
  consoleWatch.expectErrors(UNREACHABLE, ...SIGNED_OUT_TREE_FETCH, /^Failed to load topic: /);
  const first = await signIn();
  const id = await serviceApi(request, serviceUrl, first.token).createTopic("First's Secret");
  await page.goto(`/topic/${id}`);
  await expect(page.getByRole("heading", { level: 1, name: "First's Secret" })).toBeVisible();
  await expect.poll(() => storedKeys(page, "topics")).toContain(String(id));
  const databases = () => page.evaluate(async () => (await indexedDB.databases()).map((database) => database.name ?? ""));
  expect(await databases()).toEqual([`kestrane-account:${first.user.id}`]);

  // Another account's sign-in takes the window's storage: the first account's store goes.
  const second = await signInAccount(request, serviceUrl, { name: "Second Reader" });
  await switchStoredSignIn(page, second);
  await page.goto("/");
  await expect(page.getByRole("complementary", { name: "Sidebar" }).getByText("Second Reader")).toBeVisible();
  await expect.poll(databases).toEqual([`kestrane-account:${second.user.id}`]);
  await expect(row(page, "First's Secret")).toHaveCount(0);

  await cutOff(page);
  await page.goto(`/topic/${id}`);
  await expect(page.getByText(/^Offline/)).toBeVisible();
  await expect(page.getByText("Could not reach the service")).toBeVisible();
  await expect(page.getByText("First's Secret")).toHaveCount(0);

  await page.unroute("**/api/**");
  await page.evaluate(() => window.dispatchEvent(new Event("online")));
  await expect(page.getByText(/^Offline/)).toHaveCount(0, { timeout: 30_000 });
  await page.getByRole("button", { name: "Logout" }).click();
  await expect.poll(databases).toEqual([]);
});
