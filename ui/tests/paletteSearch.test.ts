// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { Topic } from "../api/records";
import type { CatalogPlace } from "../base/searchCatalog";
import { PaletteIndex } from "../frame/paletteSearch";
import { CATALOG_TEXT_CHARS, catalogFeed } from "../topic/catalogFeed";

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

describe("PaletteIndex over very long titles", () => {
  // 300 topics and 300 feed items whose titles run to 10,000 characters: each indexing step ends
  // near its deadline and a query stays quick, as only a title's start is searched.
  const filler = " with a long tail of words about markets and policy".repeat(200);
  const WORDS = ["Semiconductor", "Interest Rates", "Offshore Wind", "Grid Battery", "Climate Science"];
  const long = (n: number) => `${WORDS[n % WORDS.length]} ${n}${filler}`.slice(0, 10_000);
  const places = Array.from({ length: 300 }, (_, n) => place(String(n), long(n)));
  const items = Array.from({ length: 300 }, (_, n) => ({ title: long(n), site: "news.example", url: `https://news.example/${n}`, topic: "Long" }));

  it("indexes in short steps, looking at its deadline often, and finds a title by its start", () => {
    const index = new PaletteIndex({ places, feeds: new Map([["1", items]]) }, []);
    // A clock that moves 1 ms at each reading: a step that reads it rarely (every 256 entries, as
    // before) indexes every title in one or two steps; one that reads it every few entries stops
    // near its deadline many times over 600 entries.
    let now = 0;
    const clock = vi.spyOn(performance, "now").mockImplementation(() => ++now);
    let steps = 0;
    try {
      for (let done = false; !done; steps++) done = index.build(performance.now() + 5);
    } finally {
      clock.mockRestore();
    }
    expect(steps).toBeGreaterThanOrEqual(6);
    for (const query of ["o", "of", "ofshore wnd", "offshore wind 122"]) {
      const groups = index.search(query);
      if (query.endsWith("122")) expect(groups[0].results[0].label).toBe(long(122));
    }
  });

  it("keeps the start of a feed item's title in the catalog", () => {
    const [item] = catalogFeed({ name: "x".repeat(5000), news: [{ title: long(7), sources: [{ url: "https://a.example/" }] }] } as Topic);
    expect(item.title).toHaveLength(CATALOG_TEXT_CHARS);
    expect(item.title.startsWith("Offshore Wind 7 with")).toBe(true);
    expect(item.title.endsWith("…")).toBe(true);
    expect(item.topic).toHaveLength(CATALOG_TEXT_CHARS);
    const emoji = "😀".repeat(CATALOG_TEXT_CHARS);
    expect(catalogFeed({ name: "", news: [{ title: emoji, sources: [{ url: "https://a.example/" }] }] } as Topic)[0].title).toBe(emoji);
  });
});
