// A start with a stored sign-in: the Library drawn from the account's store before the service
// has answered anything, its tree request sent beside the sign-in check, and the service's answer
// changing only what differs.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { act, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, expect, it, vi } from "vitest";
import type { TopicTree } from "../api/records";
import { AccountStore } from "../store/accountStore";
import { json, renderFrame, stubService } from "./frameHarness";

const USER = { id: 7, name: "Wren" };
const TREE: TopicTree = {
  roots: [
    { id: 1, name: "Rail", icon: "folder", children: [{ id: 2, name: "Night Trains", icon: "topic" }] },
    { id: 3, name: "Harbours", icon: "topic" },
  ],
};

/** Stores `tree` as the account's stored tree, as an earlier start left it. */
async function storeTree(tree: TopicTree) {
  const store = await AccountStore.open(String(USER.id));
  await store!.write("tree", "tree", tree, Date.now() - 60_000);
  store!.close();
}

/** A service whose answers wait until the test lets them go, each path on its own. */
function heldService() {
  const release = new Map<string, () => void>();
  const gates = new Map<string, Promise<void>>();
  const gate = (path: string) => {
    if (!gates.has(path)) gates.set(path, new Promise<void>((done) => release.set(path, done)));
    return gates.get(path)!;
  };
  let tree: TopicTree = TREE;
  let me = () => json(200, USER);
  const requests = stubService(async (path, init) => {
    if (path === "/api/users/me") return gate(path).then(() => me());
    const signedIn = new Headers(init.headers).get("Authorization") === "Bearer tok";
    if (path === "/api/tree") return gate(path).then(() => (signedIn ? json(200, tree) : json(401, { detail: "Not authenticated" })));
    return json(200, path.startsWith("/api/calendar") ? [] : {});
  });
  return {
    requests,
    answer: (path: string) => act(async () => void (gate(path), release.get(path)!())),
    setTree: (next: TopicTree) => void (tree = next),
    refuse: () => void (me = () => json(401, { detail: "expired" })),
  };
}

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  localStorage.setItem("token", "tok");
  localStorage.setItem("user", JSON.stringify(USER));
  vi.spyOn(console, "log").mockImplementation(() => {});
});

const library = () => screen.getByRole("region", { name: "Library" });

it("draws the stored tree before any answer, asks for the tree beside the check, and keeps equal rows", async () => {
  await storeTree(TREE);
  const service = heldService();
  renderFrame("/topic/2");
  // Neither the check nor the tree has answered: the stored tree is drawn, the topic's folder open.
  const row = await within(library()).findByRole("treeitem", { name: /Night Trains/ });
  expect(service.requests.map((r) => r.path)).toEqual(expect.arrayContaining(["/api/users/me", "/api/tree"]));

  await service.answer("/api/users/me");
  await service.answer("/api/tree");
  await waitFor(() => expect(service.requests.filter((r) => r.path === "/api/tree")).toHaveLength(1));
  // The equal answer left the drawn rows as they were: the same element, still selected.
  expect(within(library()).getByRole("treeitem", { name: /Night Trains/ })).toBe(row);
  expect(row.getAttribute("aria-selected")).toBe("true");
});

it("puts the service's changes in place without closing the open folder", async () => {
  await storeTree(TREE);
  const service = heldService();
  service.setTree({ roots: [{ ...TREE.roots![0], children: [...TREE.roots![0].children!, { id: 4, name: "Sleeper Cabins", icon: "topic" }] }] });
  renderFrame("/topic/2");
  await within(library()).findByRole("treeitem", { name: /Harbours/ });
  await service.answer("/api/users/me");
  await service.answer("/api/tree");
  await within(library()).findByRole("treeitem", { name: /Sleeper Cabins/ });
  expect(within(library()).queryByRole("treeitem", { name: /Harbours/ })).toBeNull();
  expect(within(library()).getByRole("treeitem", { name: /Night Trains/ })).toBeTruthy();
});

it("drops the stored tree and the early answer when the service refuses the stored sign-in", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  await storeTree(TREE);
  const service = heldService();
  service.refuse();
  renderFrame("/");
  await within(library()).findByRole("treeitem", { name: /Harbours/ });
  await service.answer("/api/tree");
  await service.answer("/api/users/me");
  await waitFor(() => expect(within(library()).queryAllByRole("treeitem")).toHaveLength(0));
  expect(localStorage.getItem("token")).toBeNull();
  // The tree asked for at start carried the refused sign-in; its answer was not used.
  expect(service.requests.filter((r) => r.path === "/api/tree")[0].headers).toEqual({ authorization: "Bearer tok", "content-type": "application/json" });
});
