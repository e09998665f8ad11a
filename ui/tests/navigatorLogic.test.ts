import { describe, expect, it } from "vitest";
import type { TopicTreeNode } from "../api/records";
import { planDrop, type DropTarget } from "../navigator/dropPlan";
import { ancestorKeys, buildLibraryTable, rootItem, type LibraryItems } from "../navigator/libraryItems";
import { decideRouteAction, type RouteWatch } from "../navigator/routeWatcher";

const folder = (id: number, name: string, children?: TopicTreeNode[]): TopicTreeNode => ({ id, name, icon: "folder", children });
const topic = (id: number, name: string, children?: TopicTreeNode[]): TopicTreeNode => ({ id, name, icon: "trending_up", children });

describe("item table", () => {
  const table = buildLibraryTable({
    roots: [folder(1, "Markets", [folder(3, "Central Banks", [topic(12, "Rates")]), topic(4, "Oil")]), topic(2, "Stocks", [topic(9, "Hidden")]), folder(5, "Empty")],
  });

  it("holds the root with the top level in service order", () => {
    expect(table.items.root).toEqual(rootItem(["1", "2", "5"]));
  });

  it.each([
    ["1", { isFolder: true, children: ["3", "4"], data: { title: "Markets", icon: "folder" } }],
    ["12", { isFolder: false, children: [], data: { title: "Rates", icon: "trending_up", href: "/topic/12", path: "/topic/12" } }],
    // A topic with children keeps them in its entry; they are never drawn.
    ["2", { isFolder: false, children: ["9"], data: { title: "Stocks", icon: "trending_up", href: "/topic/2", path: "/topic/2" } }],
    ["5", { isFolder: true, children: [], data: { title: "Empty", icon: "folder" } }],
  ])("item %s", (key, expected) => {
    expect(table.items[key]).toEqual({ index: key, canMove: true, canRename: false, ...expected });
  });

  it("maps each key to its parent", () => {
    expect(table.parents).toEqual({ "1": "root", "3": "1", "12": "3", "4": "1", "2": "root", "9": "2", "5": "root" });
  });

  it.each([
    [{}, []],
    [{ roots: [] }, []],
  ])("an answer %j gives an empty root", (answer, children) => {
    expect(buildLibraryTable(answer)).toEqual({ items: { root: rootItem(children) }, parents: {} });
  });

  it.each([
    ["12", ["3", "1"]],
    ["4", ["1"]],
    ["2", []],
    ["99", []],
  ])("the ancestors of %s are %j", (key, expected) => {
    expect(ancestorKeys(table.parents, key)).toEqual(expected);
  });

  it("stops on a parent cycle", () => {
    expect(ancestorKeys({ a: "b", b: "a" }, "a")).toEqual(["b"]);
  });
});

describe("route watcher", () => {
  const base: RouteWatch = {
    isLoading: false,
    isReady: true,
    hasLoaded: false,
    locationPath: "/topic/12",
    routerPath: "/topic/12",
    route: "/topic/[id]",
    id: "12",
  };
  it.each<[string, Partial<RouteWatch>, string, { activeTopicId?: string } | undefined]>([
    ["auth still loading", { isLoading: true, isReady: false }, "[Sidebar] Waiting for auth...", undefined],
    ["router not ready", { isReady: false, id: "" }, "[Sidebar] Waiting for router...", undefined],
    ["deep location before the frame moves the router", { routerPath: "/", route: "/" , id: ""}, "[Sidebar] On topic page, waiting for router.pathname to update...", undefined],
    ["topic route without id", { id: "" }, "[Sidebar] On topic page, waiting for query.id...", undefined],
    ["already loaded", { hasLoaded: true }, "[Sidebar] Already loaded, skipping fetch", undefined],
    ["topic page", {}, "[Sidebar] Fetching tree...", { activeTopicId: "12" }],
    ["home", { locationPath: "/", routerPath: "/", route: "/", id: "" }, "[Sidebar] Fetching tree...", {}],
    ["not-found page", { locationPath: "/nope", routerPath: "/nope", route: "/404", id: "" }, "[Sidebar] Fetching tree...", {}],
    ["not-found page under /topic/", { locationPath: "/topic/1/2", routerPath: "/topic/1/2", route: "/404", id: "" }, "[Sidebar] Fetching tree...", {}],
  ])("%s", (_name, change, line, fetch) => {
    expect(decideRouteAction({ ...base, ...change })).toEqual(fetch ? { line, fetch } : { line });
  });
});

describe("drop arithmetic", () => {
  // Folder 7 holds [1, 2, 3, 4] (A, B, C, D) and topic 5; folder 9 holds [6, 8]; top level [7, 9, 10].
  const leaf = (key: string) => ({ index: key, isFolder: false, children: [], canMove: true, canRename: false, data: { title: key } });
  const dir = (key: string, children: string[]) => ({ ...leaf(key), isFolder: true, children });
  const items: LibraryItems = {
    root: rootItem(["7", "9", "10"]),
    "7": dir("7", ["1", "2", "3", "4", "5"]),
    "9": dir("9", ["6", "8"]),
    ...Object.fromEntries(["1", "2", "3", "4", "5", "6", "8", "10"].map((k) => [k, leaf(k)])),
  };
  const between = (parent: string, index: number): DropTarget => ({ kind: "between", parent, index });

  it.each<[string, string[], DropTarget, string, string[], unknown[]]>([
    ["A between C and D (k = 3)", ["1"], between("7", 3), "7", ["2", "3", "1", "4", "5"], [{ op: "reorderTopics", topicIds: [2, 3, 1, 4, 5], parentId: 7 }]],
    ["D between A and B (k = 1)", ["4"], between("7", 1), "7", ["1", "4", "2", "3", "5"], [{ op: "reorderTopics", topicIds: [1, 4, 2, 3, 5], parentId: 7 }]],
    ["A to the end of its own folder", ["1"], between("7", 5), "7", ["2", "3", "4", "5", "1"], [{ op: "reorderTopics", topicIds: [2, 3, 4, 5, 1], parentId: 7 }]],
    [
      "5 of folder 7 between rows of folder 9",
      ["5"],
      between("9", 1),
      "9",
      ["6", "5", "8"],
      [
        { op: "updateTopic", id: 5, parentId: 9 },
        { op: "reorderTopics", topicIds: [6, 5, 8], parentId: 9 },
      ],
    ],
    ["5 of folder 7 between top-level rows", ["5"], between("root", 2), "root", ["7", "9", "5", "10"], [{ op: "reorderTopics", topicIds: [7, 9, 5, 10] }]],
    ["5 onto folder 9", ["5"], { kind: "folder", folder: "9" }, "9", ["6", "8", "5"], [{ op: "updateTopic", id: 5, parentId: 9 }]],
    ["5 onto its own parent 7", ["5"], { kind: "folder", folder: "7" }, "7", ["1", "2", "3", "4", "5"], [{ op: "updateTopic", id: 5, parentId: 7 }]],
    ["3 onto its own parent 7 moves to the end", ["3"], { kind: "folder", folder: "7" }, "7", ["1", "2", "4", "5", "3"], [{ op: "updateTopic", id: 3, parentId: 7 }]],
    ["folder 9 to the top of the top level", ["9"], between("root", 0), "root", ["9", "7", "10"], [{ op: "reorderTopics", topicIds: [9, 7, 10] }]],
    [
      "A and C together between D and 5 (k = 4); the service hears of A",
      ["1", "3"],
      between("7", 4),
      "7",
      ["2", "4", "1", "3", "5"],
      [{ op: "reorderTopics", topicIds: [2, 4, 3, 1, 5], parentId: 7 }],
    ],
  ])("%s", (_name, dragged, target, parent, shown, requests) => {
    const plan = planDrop(items, dragged, target);
    expect(plan.items[parent].children).toEqual(shown);
    expect(plan.requests).toEqual(requests);
  });

  it("takes the dragged item out of its old parent and leaves the given table alone", () => {
    const plan = planDrop(items, ["5"], between("9", 0));
    expect(plan.items["7"].children).toEqual(["1", "2", "3", "4"]);
    expect(items["7"].children).toEqual(["1", "2", "3", "4", "5"]);
    expect(items["9"].children).toEqual(["6", "8"]);
  });
});
