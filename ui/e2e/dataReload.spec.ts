// F5 and Ctrl+R in the desktop window load the shown page's data again, without starting the page
// over: what the service changed meanwhile shows, and what was open and typed stays.
import { expect as baseExpect, installStandInShell, test } from "./fixtures";

const expect = baseExpect.configure({ timeout: 30_000 });

test("F5 and Ctrl+R in the desktop window: the topic and the Library show the service's changes, the page is not loaded again", async ({
  page,
  request,
  serviceUrl,
  signIn,
}) => {
  const { token } = await signIn();
  const headers = { Authorization: `Bearer ${token}` };
  const created = await request.post(`${serviceUrl}/api/topics`, { headers, data: { name: "Tidal energy" } });
  expect(created.status()).toBe(201);
  const { id } = (await created.json()) as { id: number };
  await installStandInShell(page);
  await page.goto(`/topic/${id}`);
  await expect(page.getByRole("heading", { level: 1, name: "Tidal energy" })).toBeVisible();
  await expect(page.getByRole("treeitem", { name: /Tidal energy/i })).toBeVisible();
  const question = page.getByRole("textbox", { name: "Ask the Agent" });
  await question.fill("Kept while the data loads again");
  // A mark that a page loaded again would lose.
  await page.evaluate(() => ((window as { kept?: boolean }).kept = true));

  for (const [key, name] of [
    ["F5", "Tidal power"],
    ["Control+r", "Tidal and wave power"],
  ]) {
    expect((await request.patch(`${serviceUrl}/api/topics/${id}`, { headers, data: { name } })).ok()).toBe(true);
    await page.keyboard.press(key);
    await expect(page.getByRole("heading", { level: 1, name })).toBeVisible();
    await expect(page.getByRole("treeitem", { name: new RegExp(name, "i") })).toBeVisible();
  }
  expect(await page.evaluate(() => (window as { kept?: boolean }).kept)).toBe(true);
  await expect(question).toHaveValue("Kept while the data loads again");
});
