// A token past its lifetime: the service answers 401, and the UI's next start is signed out.
import { expect, expectAccessible, SIGNED_OUT_TREE_FETCH, test } from "./fixtures";

// Long enough for a signed-in page to load on a busy machine.
const lifetimeSeconds = 25;
test.use({ serviceOptions: { args: ["--token-lifetime-s", String(lifetimeSeconds)] } });

test("an expired token signs the UI out at its next start", async ({ page, request, serviceUrl, signIn, consoleWatch }) => {
  const { token } = await signIn({ name: "Ada Lovelace" });
  await page.goto("/");
  await expect(page.getByText("Ada Lovelace")).toBeVisible();

  const me = async () => (await request.get(`${serviceUrl}/api/users/me`, { headers: { Authorization: `Bearer ${token}` } })).status();
  await expect.poll(me, { timeout: (lifetimeSeconds + 5) * 1000, intervals: [500] }).toBe(401);

  // Signed out, the start-up check and the tree load get 401 (each reported on the console).
  consoleWatch.expectErrors(...SIGNED_OUT_TREE_FETCH);
  await page.reload();
  await expect(page.getByRole("button", { name: "Sign In" })).toBeVisible();
  await expect(page.getByText("Ada Lovelace")).toHaveCount(0);
  expect(await page.evaluate(() => [localStorage.getItem("token"), localStorage.getItem("user")])).toEqual([null, null]);
  await expectAccessible(page);
});
