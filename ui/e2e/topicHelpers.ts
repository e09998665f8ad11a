// Shared steps of the topic workspace's end-to-end tests.
import AxeBuilder from "@axe-core/playwright";
import type { APIRequestContext, Page } from "@playwright/test";
import { expect } from "./fixtures";

/** The service's API with one account's token, from the test itself (not the page). */
export function serviceApi(request: APIRequestContext, serviceUrl: string, token: string) {
  const headers = { Authorization: `Bearer ${token}` };
  const api = {
    async get<T>(path: string): Promise<T> {
      return (await (await request.get(`${serviceUrl}${path}`, { headers })).json()) as T;
    },
    async createTopic(name: string): Promise<number> {
      const answer = await request.post(`${serviceUrl}/api/topics`, { headers, data: { name } });
      expect(answer.status()).toBe(201);
      return ((await answer.json()) as { id: number }).id;
    },
    /** Waits until the topic's first research run has finished. */
    async researched(id: number): Promise<void> {
      await expect
        .poll(async () => (await api.get<{ status: { label: string } }>(`/api/topics/${id}`)).status.label, { timeout: 60_000 })
        .toBe("Monitoring");
    },
  };
  return api;
}

/** A 600 px wide window, once the sidebar has slid away. */
export async function narrow(page: Page) {
  await page.setViewportSize({ width: 600, height: 900 });
  await expect(page.getByRole("complementary", { name: "Sidebar" })).not.toBeInViewport({ timeout: 30_000 });
  await page.waitForTimeout(400);
}

/** Navigates within the loaded UI, as a link would. */
export async function moveTo(page: Page, path: string) {
  await page.evaluate((to) => {
    history.pushState({}, "", to);
    dispatchEvent(new PopStateEvent("popstate"));
  }, path);
}

/** The update streams the page holds open, by URL. */
export function watchStreams(page: Page) {
  const open = new Map<object, string>();
  const isStream = (url: string) => /\/api\/topics\/[^/]+\/updates$/.test(url);
  page.on("request", (request) => {
    if (isStream(request.url())) open.set(request, request.url());
  });
  page.on("requestfinished", (request) => open.delete(request));
  page.on("requestfailed", (request) => open.delete(request));
  return { open: () => [...open.values()] };
}

/**
 * Speech users say what they see: every control's accessible name holds its visible text
 * (axe's label-content-name-mismatch, which its default run leaves out).
 */
export async function expectNamesHoldVisibleText(page: Page) {
  const { violations } = await new AxeBuilder({ page }).withRules(["label-content-name-mismatch"]).analyze();
  expect(violations.flatMap((v) => v.nodes.map((n) => n.html)), `names without their visible text at ${page.url()}`).toEqual([]);
}
