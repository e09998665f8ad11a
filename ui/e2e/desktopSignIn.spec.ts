// The desktop road, with a stand-in for the bridge that the desktop shell injects: the UI opens the
// authorization page "in the system browser" (a second page here), the web deployment's callback
// page receives the code, and the deep link carrying it is delivered to the UI as the shell would.
import { collectErrors, expect, test } from "./fixtures";

interface StandInShell {
  opened: string[];
  emit: (event: string, payload: unknown) => void;
}

test("desktop sign-in through the system browser and the deep link", async ({ page, context, serviceUrl }) => {
  const errors = collectErrors(page);
  const logLines: string[] = [];
  page.on("console", (message) => logLines.push(message.text()));
  await page.addInitScript(() => {
    const callbacks = new Map<number, (value: unknown) => void>();
    const listeners: Array<{ event: string; handler: number }> = [];
    let nextId = 1;
    const shell = {
      opened: [] as string[],
      emit(event: string, payload: unknown) {
        for (const l of listeners) if (l.event === event) callbacks.get(l.handler)?.({ event, id: 1, payload });
      },
    };
    Object.assign(window, {
      isKestrane: true,
      standInShell: shell,
      __KESTRANE_INTERNALS__: {
        async invoke(cmd: string, args: Record<string, unknown> = {}) {
          if (cmd === "plugin:event|listen") {
            listeners.push(args as { event: string; handler: number });
            return listeners.length;
          }
          if (cmd === "plugin:event|unlisten") return null;
          if (cmd === "plugin:opener|open_url") {
            shell.opened.push(args.url as string);
            return null;
          }
          throw `${cmd} not allowed`;
        },
        transformCallback(fn: (value: unknown) => void) {
          callbacks.set(nextId, fn);
          return nextId++;
        },
        unregisterCallback(id: number) {
          callbacks.delete(id);
        },
      },
      __KESTRANE_EVENT_INTERNALS__: { unregisterListener() {} },
    });
  });

  await page.goto("/");
  await expect.poll(() => logLines).toContain("Deep Link Listener ready");
  await page.getByRole("button", { name: "Sign In" }).click();
  await page.getByRole("button", { name: "Continue with Google" }).click();
  const opened = await page.waitForFunction(() => (window as unknown as { standInShell: StandInShell }).standInShell.opened[0]);
  const authorization = new URL((await opened.jsonValue()) as string);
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
  await page.evaluate((url) => (window as unknown as { standInShell: StandInShell }).standInShell.emit("deep-link://new-url", [url]), link("app_login.0000"));
  await expect.poll(() => errors).toEqual([expect.stringMatching(/^Sign-in refused:/)]);
  await page.evaluate((url) => (window as unknown as { standInShell: StandInShell }).standInShell.emit("deep-link://new-url", [url]), link(state));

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
  expect(errors).toHaveLength(1);
});
