// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { CatalogPlace } from "../base/searchCatalog";
import { PaletteIndex } from "../frame/paletteSearch";

const place = (key: string, name: string, path: string[] = [], kind: CatalogPlace["kind"] = "topic"): CatalogPlace => ({
  key,
  kind,
  name,
  path,
  href: kind === "topic" ? `/topic/${key}` : undefined,
});

const index = new PaletteIndex(
  {
    places: [
      place("1", "Markets", [], "folder"),
      place("2", "Central Banks", ["Markets"], "folder"),
      place("3", "Eurozone Interest Rates", ["Markets", "Central Banks"]),
      place("4", "Semiconductor Stocks", ["Markets"]),
      place("5", "Offshore Wind Projects"),
    ],
    feeds: new Map([["3", [{ title: "ECB holds rates steady", site: "reuters.com", url: "https://reuters.com/a", topic: "Eurozone Interest Rates" }]]]),
  },
  [
    { label: "Calendar", detail: "", href: "/calendar" },
    { label: "Help", detail: "", href: "/help" },
  ],
);

const first = (query: string) => index.search(query).flatMap((group) => group.results)[0];

describe("PaletteIndex", () => {
  it.each([
    ["semicondutor", "Semiconductor Stocks"],
    ["eurozone intrest", "Eurozone Interest Rates"],
    ["ofshore wnd", "Offshore Wind Projects"],
    ["calender", "Calendar"],
    ["ecb hlds", "ECB holds rates steady"],
  ])("%s finds %s", (query, label) => expect(first(query)?.label).toBe(label));

  it("groups by kind, topics first, with the folder path as detail", () => {
    const groups = index.search("central");
    expect(groups.map((group) => group.kind)).toEqual(["topic", "folder"].filter((kind) => groups.some((g) => g.kind === kind)));
    const folder = groups.find((group) => group.kind === "folder")!.results[0];
    expect(folder).toMatchObject({ label: "Central Banks", detail: "Markets" });
    expect(first("eurozone")).toMatchObject({ detail: "Markets / Central Banks", href: "/topic/3" });
  });

  it("lists the pages for an empty query, and nothing for a query that matches nothing", () => {
    expect(index.search("  ").map((group) => group.kind)).toEqual(["page"]);
    expect(index.search("zzqqxxj")).toEqual([]);
  });
});

describe("PaletteIndex over a large Library", () => {
  const WORDS = ["Semiconductor", "Interest Rates", "Offshore Wind", "Grid Battery", "Climate Science"];
  const big = new PaletteIndex(
    { places: Array.from({ length: 5000 }, (_, n) => place(String(n), `${WORDS[n % WORDS.length]} ${n}`, [`Folder ${n % 40}`])), feeds: new Map() },
    [],
  );
  it.each([
    ["offshore wind 1232", "Offshore Wind 1232"],
    ["ofshore wnd 1232", "Offshore Wind 1232"],
    ["gird batery 4443", "Grid Battery 4443"],
  ])("%s finds %s among 5,000 topics", (query, label) => {
    expect(big.search(query)[0].results[0].label).toBe(label);
  });
});
