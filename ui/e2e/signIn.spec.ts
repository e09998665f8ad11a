import { DEMO_ACCOUNTS, expect, expectAccessible, SIGNED_OUT_TREE_FETCH, test } from "./fixtures";

test("browser sign-in round trip, reload, and logout", async ({ page, serviceUrl, consoleWatch }) => {
  const logLines = consoleWatch.lines;
  consoleWatch.expectErrors(...SIGNED_OUT_TREE_FETCH);

  await page.goto("/");
  await page.getByRole("button", { name: "Sign In" }).click();
  const dialog = page.getByRole("dialog");
  await expect(dialog.getByRole("heading", { name: "Log in or sign up" })).toBeVisible();
  await page.screenshot({ path: "e2e/screenshots/sign-in-dialog-1280.png" });
  await expectAccessible(page);
  await dialog.getByRole("button", { name: "Continue with Google" }).click();

  // The reference service's stand-in authorization page.
  await expect(page).toHaveURL(/\/o\/oauth2\/v2\/auth\?/);
  const authorization = new URL(page.url());
  expect(authorization.searchParams.get("client_id")).toBe("kestrane-dev");
  expect(authorization.searchParams.get("redirect_uri")).toBe(`${serviceUrl}/auth/callback`);
  expect(authorization.searchParams.get("scope")).toBe("openid email profile");
  const state = authorization.searchParams.get("state")!;
  expect(state).toMatch(/^[0-9a-f]{32}$/);
  await page.getByLabel("Name").fill("Ada Lovelace");
  await page.getByLabel("E-mail").fill("ada@example.com");
  const callback = page.waitForRequest((r) => r.url().startsWith(`${serviceUrl}/auth/callback?`));
  await page.getByRole("button", { name: "Add account and continue" }).click();
  const returned = new URL((await callback).url());
  expect(returned.searchParams.get("state")).toBe(state);
  const code = returned.searchParams.get("code")!;

  await expect(page).toHaveURL(`${serviceUrl}/`);
  await expect(page.getByText("Ada Lovelace")).toBeVisible();
  const token = await page.evaluate(() => localStorage.getItem("token"));
  expect(token).toBeTruthy();
  expect(logLines.join("\n")).not.toContain(token!);
  expect(logLines.join("\n")).not.toContain(code);

  await page.reload();
  await expect(page.getByText("Ada Lovelace")).toBeVisible();
  await expect(page.getByRole("button", { name: "Sign In" })).toHaveCount(0);

  await page.getByRole("button", { name: "Logout" }).click();
  await expect(page.getByRole("button", { name: "Sign In" })).toBeVisible();
  expect(await page.evaluate(() => [localStorage.getItem("token"), localStorage.getItem("user")])).toEqual([null, null]);
  await page.reload();
  await expect(page.getByRole("button", { name: "Sign In" })).toBeVisible();
});

test("a returned code whose state this page did not start signs nothing in", async ({ page, serviceUrl, consoleWatch }) => {
  consoleWatch.expectErrors(/^Sign-in refused:/, ...SIGNED_OUT_TREE_FETCH);
  await page.goto("/auth/callback?code=forged-code&state=0123");
  await expect(page).toHaveURL(`${serviceUrl}/`);
  await expect(page.getByRole("button", { name: "Sign In" })).toBeVisible();
  expect(consoleWatch.lines.join("\n")).not.toContain("forged-code");
});

test("a desktop start stays on the spinner and exchanges nothing in the browser", async ({ page }) => {
  // The callback page asks for no tree: the sign-in completes there and the next page asks.
  const exchanges: string[] = [];
  page.on("request", (request) => {
    if (request.url().includes("/api/auth/google")) exchanges.push(request.url());
  });
  // The page hands the link to the desktop scheme, which headless Chromium may leave pending, so
  // the document's load event is not awaited: the spinner below is what the test waits for.
  await page.goto("/auth/callback?code=4%2F0Ab&state=app_login.abc123", { waitUntil: "commit" });
  await expect(page.getByRole("status")).toBeVisible();
  await page.waitForTimeout(500);
  await expect(page).toHaveURL(/\/auth\/callback\?code=/);
  expect(exchanges).toEqual([]);
});

test.describe("the sign-in fixture", () => {
  test.use({ serviceOptions: { demo: true } });

  test("opens / signed in as a demo account, its name in the user area", async ({ page, signIn }) => {
    const { user } = await signIn({ demo: "avery" });
    expect(user.name).toBe(DEMO_ACCOUNTS.avery.name);
    await page.goto("/");
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await expect(sidebar.getByText("Avery Lindqvist")).toBeVisible();
    await expect(sidebar.getByRole("button", { name: "Sign In" })).toHaveCount(0);
    await expectAccessible(page);
  });

  test("signs a fresh account in, and a logout stays signed out after a reload", async ({ page, signIn, consoleWatch }) => {
    consoleWatch.expectErrors(...SIGNED_OUT_TREE_FETCH);
    const { user } = await signIn({ name: "Fresh Account" });
    await page.goto("/");
    await page.getByRole("button", { name: "Logout" }).click();
    await page.reload();
    await expect(page.getByRole("button", { name: "Sign In" })).toBeVisible();
    expect(user).toMatchObject({ name: "Fresh Account" });
  });
});
