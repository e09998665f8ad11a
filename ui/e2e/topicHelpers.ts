// Shared steps of the topic workspace's end-to-end tests.
import AxeBuilder from "@axe-core/playwright";
import { expect, type Page } from "@playwright/test";

export async function signIn(page: Page, name: string) {
  await page.goto("/");
  await page.getByRole("button", { name: "Sign In" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Continue with Google" }).click();
  await page.getByLabel("Name").fill(name);
  await page.getByLabel("E-mail").fill(`${name.toLowerCase().replace(/\W+/g, ".")}@example.com`);
  await page.getByRole("button", { name: "Add account and continue" }).click();
  await expect(page.getByText(name)).toBeVisible({ timeout: 30_000 });
}

/** Calls the service with the page's stored token. */
export async function call<T>(page: Page, method: string, path: string, body?: unknown): Promise<T> {
  return page.evaluate(
    async ({ method, path, body }) => {
      const response = await fetch(path, {
        method,
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${localStorage.getItem("token")}` },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return response.json();
    },
    { method, path, body },
  ) as Promise<T>;
}

export async function createTopic(page: Page, name: string): Promise<number> {
  return (await call<{ id: number }>(page, "POST", "/api/topics", { name })).id;
}

export async function waitForResearch(page: Page, id: number) {
  await expect
    .poll(async () => (await call<{ status: { label: string } }>(page, "GET", `/api/topics/${id}`)).status.label, { timeout: 30_000 })
    .toBe("Monitoring");
}

export async function checkAxe(page: Page) {
  const results = await new AxeBuilder({ page }).withTags(["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"]).analyze();
  expect(results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`)).toEqual([]);
}


/** A 600 px wide window, once the sidebar has slid away. */
export async function narrow(page: Page) {
  await page.setViewportSize({ width: 600, height: 900 });
  await expect(page.getByRole("complementary", { name: "Sidebar" })).not.toBeInViewport({ timeout: 30_000 });
  await page.waitForTimeout(400);
}
