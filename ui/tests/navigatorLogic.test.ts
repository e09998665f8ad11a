// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { TopicTreeNode } from "../api/records";
import { planDrop, type DropTarget } from "../navigator/dropPlan";
import {
  ancestorKeys,
  buildLibraryTable,
  descendantCounts,
  isWithin,
  nearestShown,
  rootItem,
  type LibraryItems,
} from "../navigator/libraryItems";
import { filterChoices, moveChoices } from "../navigator/moveChoices";
import { decideRouteAction, type RouteWatch } from "../navigator/routeWatcher";
import { canDrop, draggedKeys, keyboardSpots, pointerSpot, visibleRows, type TreeRows } from "../navigator/treeRows";

const allRows = (view: TreeRows) => Array.from({ length: view.length }, (_, i) => view.row(i)!);
const describeRows = (view: TreeRows) =>
  allRows(view).map((row) => (row.kind === "item" ? `${row.key}@${row.depth}:${row.posinset}/${row.setsize}` : `field ${row.parent}@${row.depth}`));
const folder = (id: number, name: string, children?: TopicTreeNode[]): TopicTreeNode => ({ id, name, icon: "folder", children });
const topic = (id: number, name: string, children?: TopicTreeNode[]): TopicTreeNode => ({ id, name, icon: "trending_up", children });
/** Each key but the root's, with its parent's. */
const parentsOf = (items: LibraryItems) => Object.fromEntries(Object.values(items).flatMap((item) => (item.key === "root" ? [] : [[item.key, item.parent]])));

describe("item table", () => {
  const table = buildLibraryTable({
    roots: [folder(1, "Markets", [folder(3, "Central Banks", [topic(12, "Rates")]), topic(4, "Oil")]), topic(2, "Stocks", [topic(9, "Hidden")]), folder(5, "Empty")],
  });

  it.each([
    // key, topics and folders inside it, keys within it and not
    ["1", { topics: 2, folders: 1 }, ["1", "3", "12", "4"], ["2", "5", "root"]],
    ["3", { topics: 1, folders: 0 }, ["3", "12"], ["1", "4"]],
    ["5", { topics: 0, folders: 0 }, ["5"], ["1"]],
    ["12", { topics: 0, folders: 0 }, ["12"], ["3"]],
  ])("%s holds %j: what its delete takes along, and whether an open topic goes with it", (key, counts, within, outside) => {
    expect(descendantCounts(table.items, key)).toEqual(counts);
    for (const inner of within) expect(isWithin(table.items, inner, key)).toBe(true);
    for (const other of outside) expect(isWithin(table.items, other, key)).toBe(false);
  });

  it("holds the root with the top level in service order", () => {
    expect(table.items.root).toEqual(rootItem(["1", "2", "5"]));
  });

  it.each([
    ["1", { parent: "root", isFolder: true, title: "Markets", children: ["3", "4"] }],
    ["12", { parent: "3", isFolder: false, title: "Rates", children: [] }],
    // A topic with children keeps them in its entry; they are never drawn.
    ["2", { parent: "root", isFolder: false, title: "Stocks", children: ["9"] }],
    ["9", { parent: "2", isFolder: false, title: "Hidden", children: [] }],
    ["5", { parent: "root", isFolder: true, title: "Empty", children: [] }],
  ])("item %s", (key, expected) => {
    const { parent, isFolder, title, children } = table.items[key];
    expect({ key: table.items[key].key, parent, isFolder, title, children }).toEqual({ key, ...expected });
  });

  it("holds every node of the answer once, under the parent that lists it", () => {
    expect(parentsOf(table.items)).toEqual({ "1": "root", "3": "1", "12": "3", "4": "1", "2": "root", "9": "2", "5": "root" });
    for (const item of Object.values(table.items)) for (const child of item.children) expect(table.items[child].parent).toBe(item.key);
  });

  it("keeps the first place of an id the answer holds twice, and leaves out the second with what it holds", () => {
    const twice = buildLibraryTable({ roots: [folder(1, "Markets", [topic(3, "Oil", [topic(7, "Brent")])]), topic(3, "Oil again", [topic(8, "WTI")]), folder(1, "Markets again")] });
    expect(twice.items.root.children).toEqual(["1"]);
    expect(twice.items["1"].children).toEqual(["3"]);
    expect(twice.items["3"].title).toBe("Oil");
    expect(parentsOf(twice.items)).toEqual({ "1": "root", "3": "1", "7": "3" });
    expect(twice.items["8"]).toBeUndefined();
    expect(describeRows(visibleRows(twice.items, new Set(["1"])))).toEqual(["1@0:1/1", "3@1:1/1"]);
  });

  it.each([
    [{}, []],
    [{ roots: [] }, []],
  ])("an answer %j gives an empty root", (answer, children) => {
    expect(buildLibraryTable(answer)).toEqual({ items: { root: rootItem(children) } });
  });

  it.each([
    ["12", ["3", "1"]],
    ["4", ["1"]],
    ["2", []],
    ["99", []],
  ])("the ancestors of %s are %j", (key, expected) => {
    expect(ancestorKeys(table.items, key)).toEqual(expected);
  });

  it("stops on a parent cycle", () => {
    const loop = { a: { ...rootItem(), key: "a", parent: "b" }, b: { ...rootItem(), key: "b", parent: "a" } };
    expect(ancestorKeys(loop, "a")).toEqual(["b"]);
  });

  it.each([
    ["12", [], "1"],
    ["12", ["1"], "3"],
    ["12", ["1", "3"], "12"],
    ["12", ["3"], "1"],
    ["2", [], "2"],
  ])("%s with %j expanded is shown as %s", (key, expanded, shown) => {
    expect(nearestShown(table.items, new Set(expanded), key)).toBe(shown);
  });
});

describe("drawn rows", () => {
  // Markets (1) › Central Banks (3) › Rates (12), Oil (4); Stocks (2) with a hidden child; Empty (5).
  const { items } = buildLibraryTable({
    roots: [folder(1, "Markets", [folder(3, "Central Banks", [topic(12, "Rates")]), topic(4, "Oil")]), topic(2, "Stocks", [topic(9, "Hidden")]), folder(5, "Empty")],
  });
  const rowsOf = (expanded: string[], field: string | null = null) =>
    describeRows(visibleRows(items, new Set(expanded), field));

  it.each<[string[], string | null, string[]]>([
    [[], null, ["1@0:1/3", "2@0:2/3", "5@0:3/3"]],
    [["1"], null, ["1@0:1/3", "3@1:1/2", "4@1:2/2", "2@0:2/3", "5@0:3/3"]],
    [["1", "3"], null, ["1@0:1/3", "3@1:1/2", "12@2:1/1", "4@1:2/2", "2@0:2/3", "5@0:3/3"]],
    // A closed folder inside an open one hides its children; a topic's children never show.
    [["3", "2"], null, ["1@0:1/3", "2@0:2/3", "5@0:3/3"]],
    // The subfolder field follows the folder's last child, and shows only while the folder is open.
    [["1"], "1", ["1@0:1/3", "3@1:1/2", "4@1:2/2", "field 1@1", "2@0:2/3", "5@0:3/3"]],
    [["5"], "5", ["1@0:1/3", "2@0:2/3", "5@0:3/3", "field 5@1"]],
    [[], "1", ["1@0:1/3", "2@0:2/3", "5@0:3/3"]],
  ])("with %j expanded and the field in %s", (expanded, field, expected) => {
    expect(rowsOf(expanded, field)).toEqual(expected);
  });

  // The number of rows is counted from the expanded folders and the rows are walked only as far as
  // they are read: read in any order, they are those of a walk from the top.
  it.each<[string[], string | null]>([
    [[], null],
    [["1"], null],
    [["3"], null],
    [["1", "3"], null],
    [["1", "3"], "3"],
    [["1"], "1"],
    [["1", "5"], "5"],
    [["1", "2", "12", "99"], "3"],
  ])("with %j expanded and the field in %s, rows read from the end or by key equal rows read from the top", (expanded, field) => {
    const fromTop = allRows(visibleRows(items, new Set(expanded), field));
    const fromEnd = visibleRows(items, new Set(expanded), field);
    expect(fromEnd.length).toBe(fromTop.length);
    expect(fromEnd.row(fromTop.length - 1)).toEqual(fromTop[fromTop.length - 1]);
    expect(fromEnd.row(fromTop.length)).toBeUndefined();
    expect(allRows(fromEnd)).toEqual(fromTop);
    for (const [i, row] of fromTop.entries()) {
      const byKey = visibleRows(items, new Set(expanded), field);
      expect(byKey.find(row.key)).toBe(row.kind === "item" ? i : -1);
      expect(byKey.indexOf(row.key)).toBe(row.kind === "item" ? i : undefined);
    }
  });

  it("stops counting and walking at the depth bound", () => {
    // A chain of 1,200 nested folders, all expanded: the walk opens those above depth 999 only.
    const chain: TopicTreeNode = folder(1, "F1");
    let inner = chain;
    for (let id = 2; id <= 1200; id++) {
      const next = folder(id, `F${id}`);
      inner.children = [next];
      inner = next;
    }
    const deep = buildLibraryTable({ roots: [chain] });
    const rows = visibleRows(deep.items, new Set(Object.keys(deep.items)));
    expect(rows.length).toBe(1000);
    expect(allRows(rows).map((row) => row?.key)).toEqual(Array.from({ length: 1000 }, (_, i) => String(i + 1)));
    expect(rows.row(999)).toMatchObject({ depth: 999, isExpanded: false });
  });

  const open = visibleRows(items, new Set(["1", "3", "5"]));
  // Rows: 0 Markets, 1 Central Banks, 2 Rates, 3 Oil, 4 Stocks, 5 Empty.
  it.each([
    [1, 0.1, { kind: "between", parent: "1", index: 0 }, "top"],
    [1, 0.5, { kind: "folder", folder: "3" }, "onto"],
    // Below an open folder with children: above its first child.
    [1, 0.9, { kind: "between", parent: "3", index: 0 }, "bottom"],
    [2, 0.4, { kind: "between", parent: "3", index: 0 }, "top"],
    [2, 0.6, { kind: "between", parent: "3", index: 1 }, "bottom"],
    // Below an open folder without children: after it in its own list.
    [5, 0.9, { kind: "between", parent: "root", index: 3 }, "bottom"],
  ])("the pointer on row %i at %f", (index, fraction, target, edge) => {
    expect(pointerSpot(open, index, fraction)).toMatchObject({ target, edge });
  });

  it("offers the keyboard every place in tree order", () => {
    const spots = keyboardSpots(open, items).map(({ target }) => (target.kind === "folder" ? `onto ${target.folder}` : `${target.parent}[${target.index}]`));
    expect(spots).toEqual([
      "root[0]", "onto 1", "1[0]", "onto 3", "3[0]", "3[1]", "1[1]", "1[2]", "root[1]", "root[2]", "onto 5", "5[0]", "root[3]",
    ]);
  });

  it.each<[string[], string, boolean]>([
    [["3"], "1", true],
    [["3"], "3", false],
    [["1"], "3", false],
    [["12"], "3", true],
    [["4", "1"], "root", true],
  ])("dragging %j into %s is allowed: %s", (dragged, parent, allowed) => {
    expect(canDrop(open, dragged, { kind: "between", parent, index: 0 })).toBe(allowed);
  });

  it.each<[string[], string, string[]]>([
    [[], "4", ["4"]],
    [["2"], "4", ["4"]],
    [["4", "1", "12"], "4", ["1"]],
    [["4", "2"], "2", ["4", "2"]],
  ])("with %j selected, dragging %s moves %j", (selected, key, expected) => {
    expect(draggedKeys(open, new Set(selected), key)).toEqual(expected);
  });
});

describe("Move to… choices", () => {
  const { items } = buildLibraryTable({
    roots: [folder(1, "Markets", [folder(3, "Rates", [folder(6, "Inner")]), topic(4, "Oil")]), folder(5, "Rates")],
  });

  it("lists the top level and every folder outside the moved row's subtree, with their paths", () => {
    expect(moveChoices(items, "3")).toEqual([
      { key: "root", title: "Top level", path: "" },
      { key: "1", title: "Markets", path: "" },
      { key: "5", title: "Rates", path: "" },
    ]);
    expect(moveChoices(items, "4").map((c) => `${c.title} (${c.path})`)).toEqual(["Top level ()", "Markets ()", "Rates (Markets)", "Inner (Markets › Rates)", "Rates ()"]);
  });

  it.each([
    ["", 5],
    ["rat", 3],
    ["MARKETS", 3],
    ["nothing", 0],
  ])("the text %j leaves %i choices", (text, count) => {
    expect(filterChoices(moveChoices(items, "4"), text)).toHaveLength(count);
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
    ["the sign-in's callback page", { locationPath: "/auth/callback", routerPath: "/auth/callback", route: "/auth/callback", id: "" }, "[Sidebar] Signing in, waiting...", undefined],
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
  const leaf = (key: string, parent: string) => ({ key, parent, isFolder: false, title: key, children: [] });
  const dir = (key: string, children: string[]) => ({ ...leaf(key, "root"), isFolder: true, children });
  const items: LibraryItems = {
    root: rootItem(["7", "9", "10"]),
    "7": dir("7", ["1", "2", "3", "4", "5"]),
    "9": dir("9", ["6", "8"]),
    ...Object.fromEntries(["1", "2", "3", "4", "5"].map((k) => [k, leaf(k, "7")])),
    ...Object.fromEntries(["6", "8"].map((k) => [k, leaf(k, "9")])),
    "10": leaf("10", "root"),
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

  it("moves entries read from an answer with their titles, flags and children", () => {
    const { items: answered } = buildLibraryTable({ roots: [folder(1, "Markets", [folder(3, "Central Banks", [topic(12, "Rates")])]), folder(5, "Empty")] });
    const plan = planDrop(answered, ["3"], { kind: "folder", folder: "5" });
    const fields = (key: string) => {
      const { parent, isFolder, title, children } = plan.items[key];
      return { key: plan.items[key].key, parent, isFolder, title, children };
    };
    expect(fields("3")).toEqual({ key: "3", parent: "5", isFolder: true, title: "Central Banks", children: ["12"] });
    expect(fields("5")).toEqual({ key: "5", parent: "root", isFolder: true, title: "Empty", children: ["3"] });
    expect(fields("1")).toEqual({ key: "1", parent: "root", isFolder: true, title: "Markets", children: [] });
    expect(describeRows(visibleRows(plan.items, new Set(["5", "3"])))).toEqual(["1@0:1/2", "5@0:2/2", "3@1:1/1", "12@2:1/1"]);
    expect(answered["1"].children).toEqual(["3"]);
  });

  it("takes the dragged item out of its old parent, names its new one, and leaves the given table alone", () => {
    const plan = planDrop(items, ["5"], between("9", 0));
    expect(plan.items["7"].children).toEqual(["1", "2", "3", "4"]);
    expect(plan.items["5"].parent).toBe("9");
    expect(items["5"].parent).toBe("7");
    expect(items["7"].children).toEqual(["1", "2", "3", "4", "5"]);
    expect(items["9"].children).toEqual(["6", "8"]);
  });
});
