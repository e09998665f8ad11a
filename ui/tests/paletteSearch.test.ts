// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { Topic } from "../api/records";
import type { CatalogPlace } from "../base/searchCatalog";
import { mergeGroups, PaletteIndex, textResults } from "../frame/paletteSearch";
import { LABEL_CHARS } from "../search/searchIndex";
import { catalogFeed } from "../topic/catalogFeed";
import { feedItemKeys } from "../topic/feedGroups";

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
    { places: Array.from({ length: 5000 }, (_, n) => place(String(n), `${WORDS[n % WORDS.length]} ${n}`, [`Folder ${n % 40}`])) },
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
  // 600 topics whose names run to 10,000 characters: each indexing step ends
  // near its deadline and a query stays quick, as only a title's start is searched.
  const filler = " with a long tail of words about markets and policy".repeat(200);
  const WORDS = ["Semiconductor", "Interest Rates", "Offshore Wind", "Grid Battery", "Climate Science"];
  const long = (n: number) => `${WORDS[n % WORDS.length]} ${n}${filler}`.slice(0, 10_000);
  const places = Array.from({ length: 600 }, (_, n) => place(String(n), long(n)));

  it("indexes in short steps, looking at its deadline often, and finds a title by its start", () => {
    const index = new PaletteIndex({ places }, []);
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

  it("hands the search a feed item's title cut short, keyed as the feed's row", () => {
    const news = [
      { title: long(7), summary: "", sources: [{ url: "https://a.example/" }], tags: [] },
      { title: "Same", summary: "", sources: [{ url: "https://b.example/" }], tags: [] },
      { title: "Same", summary: "", sources: [{ url: "https://b.example/" }], tags: [] },
    ];
    const texts = catalogFeed({ name: "x".repeat(5000), news } as unknown as Topic);
    expect(texts.news[0].title).toHaveLength(LABEL_CHARS);
    expect(texts.topicName).toHaveLength(LABEL_CHARS);
    // The palette opens the first row of an item met twice: its key is the first row's.
    expect(texts.news.map((item) => item.key)).toEqual(feedItemKeys(news as unknown as Topic["news"]).map((key, n) => (n === 2 ? texts.news[1].key : key)));
});
});

describe("the search worker's answer in the palette", () => {
  const marked = (text: string, word: string) => ({ text, marks: [[text.indexOf(word), text.indexOf(word) + word.length] as [number, number]] });
  const groups = textResults([
    {
      kind: "news",
      hits: [{ kind: "news", topicId: "3", topicName: "Rates", target: "u\nT", label: { text: "T", marks: [] }, snippet: marked("held by Lagarde", "Lagarde"), site: "ft.com" }],
    },
    { kind: "message", hits: [{ kind: "message", topicId: "a/b", topicName: "", target: "8", label: { text: "Agent", marks: [] }, snippet: marked("Tariffs rose", "Tariffs"), site: "" }] },
  ]);

  it("opens each result in its topic, with the part that matched shown", () => {
    const [news, message] = groups.flatMap((group) => group.results);
    expect(news).toMatchObject({ kind: "news", label: "T", detail: "ft.com · Rates", href: "/topic/3", target: { topicId: "3", kind: "news", key: "u\nT" } });
    // The title did not match: the summary's matched part is shown under it.
    expect(news.marked?.snippet?.text).toBe("held by Lagarde");
    expect(message).toMatchObject({ label: "Tariffs rose", detail: "Agent · Untitled topic", href: "/topic/a%2Fb" });
  });

  it("leaves out a topic that the Library no longer has, once the Library is known", () => {
    const hits = (groups: ReturnType<typeof textResults>) => groups.flatMap((group) => group.results.map((result) => result.target?.topicId));
    const answer = [
      { kind: "news" as const, hits: ["3", "gone", "3"].map((topicId) => ({ kind: "news" as const, topicId, topicName: "", target: "", label: marked("T", "T"), snippet: marked("", ""), site: "" })) },
    ];
    expect(hits(textResults(answer, new Set(["3"])))).toEqual(["3", "3"]);
    expect(hits(textResults(answer, new Set()))).toEqual(["3", "gone", "3"]);
    expect(hits(textResults(answer, new Set(["3"]), 1))).toEqual(["3"]);
  });

  it("puts the names before the texts", () => {
    const names = index.search("eurozone");
    expect(mergeGroups(groups, names).map((group) => group.title)).toEqual(["Topics", "News", "Conversations"]);
  });
});
