// The download page offers what the latest release holds, for the platform it runs on first; the
// calendar lists an event collected from several topics once, and breaks titles between words.
import { expect, expectAccessible, test } from "./fixtures";
import { releaseFolder, releaseStorageAt } from "./releaseHelpers";

test.use({ viewport: { width: 800, height: 600 } });

test.describe("a release that holds Linux only", () => {
  test.use({ serviceOptions: { args: ["--releases", releaseFolder(["linux-x86_64"])] } });

  test("on Linux: Linux recommended with files that answer, the others not available yet", async ({ page, signIn, serviceUrl, request }) => {
    await signIn();
    await releaseStorageAt(page, serviceUrl);
    await page.goto("/download");
    const main = page.getByRole("region", { name: "Kestrane for Linux" });
    await expect(main).toContainText("Recommended for you");
    const links = page.locator(".download").getByRole("link", { name: /^Download/ });
    await expect(links).toHaveText([/Download \.deb \(Debian\/Ubuntu\)$/, /Download \.tar\.gz \(per-user\)$/]);
    for (const href of await links.evaluateAll((all) => all.map((a) => new URL((a as HTMLAnchorElement).href).pathname))) {
      expect((await request.get(`${serviceUrl}${href}`)).status(), href).toBe(200);
    }
    for (const name of ["Windows", "macOS"]) await expect(page.getByRole("region", { name })).toContainText("Not available yet");
    await page.screenshot({ path: "e2e/screenshots/download-linux-800.png", fullPage: true });
    await expectAccessible(page);
  });

  test.describe("on Windows", () => {
    test.use({ userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Safari/537.36" });

    test("Windows recommended, not available yet; Linux's files below", async ({ page, signIn, serviceUrl }) => {
      await signIn();
      await releaseStorageAt(page, serviceUrl);
      await page.goto("/download");
      const main = page.getByRole("region", { name: "Kestrane for Windows" });
      await expect(main).toContainText("Not available yet");
      await expect(main.getByRole("link")).toHaveCount(0);
      await expect(page.getByRole("region", { name: "Linux" }).getByRole("link")).toHaveCount(2);
      await expect(page.locator(".download").getByRole("link", { name: /macOS|\.exe|\.msi/ })).toHaveCount(0);
    });
  });
});

test("a release storage that cannot be read says so, and Try again asks again", async ({ page, signIn, consoleWatch }) => {
  consoleWatch.expectErrors(/^Failed to read the latest release:/, /status of 503/);
  await signIn();
  let asked = 0;
  await page.route(
    (url) => url.pathname.endsWith("/kestrane/releases/latest/kestrane-latest.json"),
    (route) => {
      asked++;
      return route.fulfill({ status: 503, body: "busy", headers: { "Access-Control-Allow-Origin": "*" } });
    },
  );
  await page.goto("/download");
  const problem = page.getByRole("alert");
  await expect(problem).toContainText("could not be read: the release storage answered 503");
  await expect(page.locator(".download").getByRole("link")).toHaveCount(0);
  await expectAccessible(page);
  await problem.getByRole("button", { name: "Try again" }).click();
  await expect.poll(() => asked).toBe(2);
});

test.describe("the calendar", () => {
  test("an event from three topics is listed once, naming them; titles break between words", async ({ page, signIn }) => {
    await signIn();
    const day = new Date();
    const date = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`;
    const title = "Governing council press conference";
    const tag = (label: string) => [{ label, color: "blue" }];
    await page.route(
      (url) => url.pathname === "/api/calendar/events",
      (route) =>
        route.fulfill({
          json: [
            { time: `${date} 14:00`, title, topic_name: "Central Banks", tags: tag("Policy") },
            { time: `${date} 14:00`, title, topic_name: "Euro Rates", tags: tag("Policy") },
            { time: `${date} 09:00`, title: "Inflation flash estimate", topic_name: "Euro Rates", tags: tag("Data") },
            { time: `${date} 14:00`, title, topic_name: "Bond Markets", tags: tag("Rates") },
          ],
        }),
    );
    await page.goto("/calendar");
    const cell = page.locator(`[data-day="${day.getDate()}"]`);
    await expect(cell.locator(".calendar__event")).toHaveCount(2);
    await expect(cell.getByRole("button", { name: /2 events/ })).toBeVisible();
    const upcoming = page.getByRole("region", { name: "Upcoming Events from Your Topics" });
    await expect(upcoming.getByRole("listitem")).toHaveCount(2);
    await expect(upcoming.getByRole("listitem").first()).toContainText("From 3 topics: Central Banks, Euro Rates, Bond Markets");
    // Every word of the title is whole on its line (cut with an ellipsis, never broken in two).
    const words = await cell.locator(".calendar__word").evaluateAll((all) =>
      all.map((el) => ({ text: el.textContent, lines: Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)) })),
    );
    expect(words.length).toBeGreaterThan(0);
    for (const word of words) expect(word.lines, word.text ?? "").toBe(1);
    await cell.scrollIntoViewIfNeeded();
    await page.screenshot({ path: "e2e/screenshots/calendar-merged-800.png" });
  });
});
