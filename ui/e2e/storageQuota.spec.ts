// The page's storage at its quota: the records kept for accounts not signed in make room for the
// next sign-in; a storage full of anything else says why the sign-in failed instead of failing
// silently, and leaves the alerts (kept in the account's IndexedDB store) alone.
import type { Page } from "@playwright/test";
import { expect, expectAccessible, SIGNED_OUT_TREE_FETCH, test } from "./fixtures";
import { serviceApi } from "./topicHelpers";

/** Fills the page's storage to the last character with `key`. */
const fillStorage = (page: Page, key: string) =>
  page.evaluate((filler) => {
    localStorage.removeItem(filler);
    let value = "";
    for (let size = 1 << 23; size >= 1; size >>= 1) {
      try {
        localStorage.setItem(filler, value + "x".repeat(size));
        value += "x".repeat(size);
      } catch {
        // too much: try half of it
      }
    }
    return value.length;
  }, key);

/** The signed-in account's Alerts record as its IndexedDB store holds it ("" when none). */
const storedAlerts = (page: Page) =>
  page.evaluate(async () => {
    const account = (JSON.parse(localStorage.getItem("user") ?? "{}") as { id?: unknown }).id;
    return new Promise<string>((resolve) => {
      const open = indexedDB.open(`kestrane-account:${String(account)}`);
      open.onerror = () => resolve("");
      open.onsuccess = () => {
        const db = open.result;
        if (!db.objectStoreNames.contains("state")) return resolve((db.close(), ""));
        const get = db.transaction("state").objectStore("state").get("alerts");
        get.onsuccess = () => {
          db.close();
          resolve(typeof get.result?.value === "string" ? get.result.value : "");
        };
      };
    });
  });

/** Signs `name` in through the sign-in dialog and the stand-in consent page (browser road). */
async function signInThroughPage(page: Page, name: string, email: string, existing: boolean) {
  await page.getByRole("button", { name: "Sign In" }).click();
  await page.getByRole("button", { name: "Continue with Google" }).click();
  await expect(page).toHaveURL(/\/o\/oauth2\/v2\/auth\?/);
  if (existing) {
    await page.getByRole("button", { name: new RegExp(email.replace(/\./g, "\\.")) }).click();
  } else {
    await page.getByLabel("Name").fill(name);
    await page.getByLabel("E-mail").fill(email);
    await page.getByRole("button", { name: "Add account and continue" }).click();
  }
}

test("a full storage: other accounts' alerts make room for the sign-in; what cannot fit is said, never dropped silently", async ({ page, request, serviceUrl, consoleWatch }) => {
  consoleWatch.expectErrors(...SIGNED_OUT_TREE_FETCH, /^Failed to store the sign-in: This window's storage is full/);
  await page.goto("/");
  await expect(page.getByRole("button", { name: "Sign In" })).toBeVisible();
  const banner = page.locator(".failure-banner").getByRole("alert");

  // Full of something no account owns: the sign-in cannot be kept, and says so.
  expect(await fillStorage(page, "kestrane.e2e.filler")).toBeGreaterThan(4_000_000);
  await signInThroughPage(page, "Quinn Quota", "quinn@example.com", false);
  await expect(page).toHaveURL(`${serviceUrl}/`);
  await expect(banner).toContainText("Sign-in failed");
  await expect(banner).toContainText("This window's storage is full: the sign-in could not be kept.");
  await expect(page.getByRole("button", { name: "Sign In" })).toBeVisible();
  expect(await page.evaluate(() => [localStorage.getItem("token"), localStorage.getItem("user")])).toEqual([null, null]);
  await expectAccessible(page);
  await banner.getByRole("button", { name: "Dismiss" }).click();
  await expect(banner).toHaveCount(0);

  // Full of an account's alerts that signed out long ago: they go, the sign-in stays.
  await page.evaluate(() => localStorage.removeItem("kestrane.e2e.filler"));
  await fillStorage(page, "alerts:999999");
  await signInThroughPage(page, "Quinn Quota", "quinn@example.com", true);
  await expect(page.getByRole("complementary", { name: "Sidebar" }).getByText("Quinn Quota")).toBeVisible();
  expect(await page.evaluate(() => [!!localStorage.getItem("token"), localStorage.getItem("alerts:999999")])).toEqual([true, null]);
  await expect(banner).toHaveCount(0);

  // Watching a topic while the page's local storage is full: the alerts are kept in the account's
  // own store (IndexedDB), which the local storage's quota does not touch.
  const token = (await page.evaluate(() => localStorage.getItem("token")))!;
  const id = await serviceApi(request, serviceUrl, token).createTopic("Quota Watch");
  await page.goto(`/topic/${id}`);
  await expect(page.getByRole("heading", { level: 1, name: "Quota Watch" })).toBeVisible();
  await fillStorage(page, "kestrane.e2e.filler");
  await page.getByRole("button", { name: "Watch this topic" }).click();
  await expect.poll(() => storedAlerts(page)).toContain(`"${id}":`);
  await page.evaluate(() => localStorage.removeItem("kestrane.e2e.filler"));
  await page.reload();
  await expect(page.getByRole("button", { name: "Watch this topic" })).toHaveAttribute("aria-pressed", "true");
  await expect(banner).toHaveCount(0);
  expect(await page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith("alerts:")))).toEqual([]);
});
