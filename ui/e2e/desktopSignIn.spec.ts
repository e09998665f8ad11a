// The desktop road, with a stand-in for the bridge that the desktop shell injects: the UI opens the
// authorization page "in the system browser" (a second page here), the web deployment's callback
// page receives the code, and the deep link carrying it is delivered to the UI as the shell would.
import { expect, SIGNED_OUT_TREE_FETCH, test } from "./fixtures";

test("desktop sign-in through the system browser and the deep link", async ({ page, context, serviceUrl, consoleWatch, standInShell }) => {
  const logLines = consoleWatch.lines;
  const shell = await standInShell();
  consoleWatch.expectErrors(...SIGNED_OUT_TREE_FETCH);

  await page.goto("/");
  await expect.poll(() => logLines).toContain("Deep Link Listener ready");
  await page.getByRole("button", { name: "Sign In" }).click();
  await page.getByRole("button", { name: "Continue with Google" }).click();
  const authorization = new URL(await shell.nextOpened());
  expect(page.url()).toBe(`${serviceUrl}/`);
  expect(authorization.pathname).toBe("/o/oauth2/v2/auth");
  expect(authorization.searchParams.get("redirect_uri")).toBe("http://127.0.0.1:8787/auth/callback");
  const state = authorization.searchParams.get("state")!;
  expect(state).toMatch(/^app_login\.[0-9a-f]{32}$/);

  // The system browser: the web deployment under test stands in for the configured one.
  const browser = await context.newPage();
  authorization.searchParams.set("redirect_uri", `${serviceUrl}/auth/callback`);
  await browser.goto(`${serviceUrl}${authorization.pathname}?${authorization.searchParams}`);
  await browser.getByLabel("Name").fill("Grace Hopper");
  await browser.getByLabel("E-mail").fill("grace@example.com");
  const callback = browser.waitForRequest((r) => r.url().startsWith(`${serviceUrl}/auth/callback?`));
  const exchangedInBrowser: string[] = [];
  browser.on("request", (r) => {
    if (r.url().includes("/api/auth/google")) exchangedInBrowser.push(r.url());
  });
  await browser.getByRole("button", { name: "Add account and continue" }).click();
  const returned = new URL((await callback).url());
  expect(returned.searchParams.get("state")).toBe(state);
  const code = returned.searchParams.get("code")!;
  await expect(browser.getByRole("status")).toBeVisible();
  expect(exchangedInBrowser).toEqual([]);

  // A link with someone else's state is refused; the link of this sign-in signs in.
  const link = (s: string) => `kestrane://auth/callback?code=${encodeURIComponent(code)}&state=${encodeURIComponent(s)}`;
  consoleWatch.expectErrors(/^Sign-in refused:/);
  await shell.emit("deep-link://new-url", [link("app_login.0000")]);
  await expect.poll(() => consoleWatch.errors.filter((e) => e.startsWith("Sign-in refused:"))).toHaveLength(1);
  await shell.emit("deep-link://new-url", [link(state)]);

  await expect(page.getByRole("complementary", { name: "Sidebar" }).getByText("Grace Hopper")).toBeVisible();
  await expect(page.getByRole("dialog")).toBeVisible();
  await page.screenshot({ path: "e2e/screenshots/desktop-signed-in-1280.png" });
  await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
  await expect(page.getByRole("dialog")).toHaveCount(0);

  const token = await page.evaluate(() => localStorage.getItem("token"));
  expect(token).toBeTruthy();
  expect(logLines).toContain("Auth code received:");
  expect(logLines.join("\n")).not.toContain(code);
  expect(logLines.join("\n")).not.toContain(token!);
  expect(consoleWatch.errors.filter((e) => e.startsWith("Sign-in refused:"))).toHaveLength(1);
});
