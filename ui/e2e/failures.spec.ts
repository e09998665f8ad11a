// Failures show their true outcome, why (the service's words, or that it could not be reached) and
// the way forward: a deletion, the calendar, the topic page, the home page's creation, and names
// too long for the service. A failed drop is in navigatorTree.spec.ts.
import { expect, expectAccessible, test } from "./fixtures";
import { row } from "./libraryHelpers";
import { serviceApi } from "./topicHelpers";

const REFUSED_500 = /^Failed to load resource: the server responded with a status of 500/;
const UNREACHABLE = /^Failed to load resource: net::ERR_CONNECTION_REFUSED$/;

test("a failed deletion says why in its dialog, refused and with the service stopped", async ({ page, signIn, request, serviceUrl, service, consoleWatch }) => {
  consoleWatch.expectErrors(REFUSED_500, /^Failed to delete topic: /, UNREACHABLE);
  const { token: key } = await signIn();
  await serviceApi(request, serviceUrl, key).createTopic("Doomed");
  await page.goto("/");
  await row(page, "Doomed").getByRole("button", { name: "More actions" }).first().click();
  await page.getByRole("menu", { name: "More actions" }).getByRole("menuitem", { name: "Delete" }).click();
  const dialog = page.getByRole("alertdialog", { name: "Delete Topic" });

  await page.route("**/api/topics/*", (route) =>
    route.request().method() === "DELETE" ? route.fulfill({ status: 500, json: { detail: "The topic is being researched" } }) : route.fallback(),
  );
  await dialog.getByRole("button", { name: "Delete" }).click();
  await expect(dialog.getByRole("alert")).toContainText('Could not delete "Doomed"');
  await expect(dialog.getByRole("alert")).toContainText("The topic is being researched");
  await expectAccessible(page);

  await page.unroute("**/api/topics/*");
  await service.stop();
  await dialog.getByRole("button", { name: "Delete" }).click();
  await expect(dialog.getByRole("alert")).toContainText("The service could not be reached.");
  await expect(dialog).toBeVisible();
  await expect(row(page, "Doomed")).toBeVisible();
});

test("the calendar that cannot load its events says so, not an empty month, and Try again loads them", async ({ page, signIn, consoleWatch }) => {
  consoleWatch.expectErrors(UNREACHABLE, /^Failed to fetch calendar events: /);
  await signIn();
  await page.route("**/api/calendar/events", (route) => route.abort("connectionrefused"));
  await page.goto("/calendar");
  const notice = page.getByRole("alert");
  await expect(notice).toContainText("The events could not be loaded");
  await expect(notice).toContainText("The service could not be reached.");
  await expect(page.getByRole("list", { name: "Days" })).toHaveCount(0);
  await expectAccessible(page);
  await page.unroute("**/api/calendar/events");
  await notice.getByRole("button", { name: "Try again" }).click();
  await expect(page.getByRole("list", { name: "Days" })).toBeVisible();
  await expect(notice).toHaveCount(0);
});

test("the topic page tells a deleted topic from an unreachable service, and has no share or star without a topic", async ({ page, signIn, request, serviceUrl, consoleWatch }) => {
  consoleWatch.expectErrors(/^Failed to load resource: the server responded with a status of 404/, /^Failed to load topic: /, UNREACHABLE);
  const { token: key } = await signIn();
  const api = serviceApi(request, serviceUrl, key);
  const gone = await api.createTopic("Gone Soon");
  const kept = await api.createTopic("Kept Here");
  expect((await request.delete(`${serviceUrl}/api/topics/${gone}`, { headers: { Authorization: `Bearer ${key}` } })).ok()).toBe(true);

  await page.goto(`/topic/${gone}`);
  const notice = page.getByRole("alert");
  await expect(notice).toContainText("This topic no longer exists");
  await expect(notice.getByRole("button", { name: "Try again" })).toHaveCount(0);
  await expect(notice.getByRole("link", { name: "Go to Overview" })).toBeVisible();
  await expect(page.getByRole("button", { name: "Share" })).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Watch this topic" })).toHaveCount(0);
  await expectAccessible(page);

  await page.route(`**/api/topics/${kept}`, (route) => route.abort("connectionrefused"));
  await row(page, "Kept Here").click();
  await expect(notice).toContainText("Could not reach the service");
  await expect(page.getByRole("button", { name: "Share" })).toHaveCount(0);
  await expectAccessible(page);
  await page.unroute(`**/api/topics/${kept}`);
  await notice.getByRole("button", { name: "Try again" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Kept Here" })).toBeVisible();
  await expect(page.getByRole("button", { name: "Watch this topic" })).toBeVisible();
});

test("names over 200 characters are refused as they are typed, with their count, and never sent", async ({ page, signIn }) => {
  await signIn();
  const posted: string[] = [];
  page.on("request", (r) => r.method() === "POST" && r.url().endsWith("/api/topics") && posted.push(r.postData() ?? ""));
  await page.goto("/");
  const long = "n".repeat(201);

  const home = page.getByRole("textbox", { name: "Ask anything" });
  await home.fill(long);
  await expect(home).toHaveAttribute("aria-invalid", "true");
  await expect(page.getByText("The name is 201 characters long; names can have at most 200.")).toBeVisible();
  await expectAccessible(page);
  await home.press("Enter");

  await page.getByRole("button", { name: "Create Folder" }).click();
  const folder = page.getByPlaceholder("Folder Name...");
  await folder.fill(long);
  await expect(folder).toHaveAttribute("aria-invalid", "true");
  await expect(page.getByRole("complementary", { name: "Sidebar" }).getByText("The name is 201 characters long; names can have at most 200.")).toBeVisible();
  await folder.press("Enter");
  await expect(folder).toBeVisible();
  // At 200 the folder is created: the one creation sent, after both refused Enters, is this one.
  const created = page.waitForResponse((r) => r.request().method() === "POST" && r.url().endsWith("/api/topics"));
  await folder.press("Backspace");
  await expect(folder).not.toHaveAttribute("aria-invalid", "true");
  await folder.press("Enter");
  expect((await created).ok()).toBe(true);
  expect(posted.map((body) => JSON.parse(body).name)).toEqual(["n".repeat(200)]);
});

test("a creation on the home page with the service stopped gives the true cause", async ({ page, signIn, service, consoleWatch }) => {
  consoleWatch.expectErrors(UNREACHABLE, /^Failed to create topic: /);
  await signIn();
  await page.goto("/");
  const home = page.getByRole("textbox", { name: "Ask anything" });
  await expect(page.getByRole("button", { name: "Logout" })).toBeVisible();
  await service.stop();
  const alerts: string[] = [];
  page.on("dialog", (dialog) => {
    alerts.push(dialog.message());
    void dialog.dismiss();
  });
  await home.fill("Solar Storms");
  await home.press("Enter");
  await expect.poll(() => alerts).toEqual(["Failed to create topic: The service could not be reached."]);
  await expect(home).toHaveValue("Solar Storms");
});
