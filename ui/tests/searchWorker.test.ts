// @vitest-environment node
// The search worker's index and message protocol, driven through SearchHost with a store stand-in.
import { describe, expect, it } from "vitest";
import type { ConversationMessage, Topic } from "../api/records";
import { NEWS_SLICE, SearchHost } from "../search/searchHost";
import type { FromWorker } from "../search/searchProtocol";
import type { TextGroup } from "../search/searchIndex";
import type { SearchSource, StoredTopic } from "../search/storeReader";

const topic = (name: string, summary: string, news: Array<[string, string, string]>): Topic =>
  ({
    name,
    status: { active: false, label: "" },
    insights: 0,
    lastScan: "",
    executiveSummary: { text: summary, points: [] },
    news: news.map(([title, text, url]) => ({ time: "", title, summary: text, sources: [{ url }], tags: [] })),
  }) as Topic;

const message = (id: number, role: string, content: string) => ({ id, role, content, metadata: {}, task_id: null, created_at: "" }) as ConversationMessage;

const STORES: Record<string, Record<string, StoredTopic>> = {
  avery: {
    "1": {
      topic: topic("Eurozone Rates", "The ECB signalled patience on inflation.", [
        ["ECB holds rates steady", "Lagarde points to sticky services prices.", "https://reuters.com/ecb"],
        ["Bund yields slip", "Investors bet on a Zürich-led rally.", "https://ft.com/bund"],
      ]),
      messages: [message(7, "user", "What about tariffs?"), message(8, "assistant", "Tariffs on **steel** rose, says the [commission](https://ec.example/t).")],
    },
    "2": {
      topic: topic("Offshore Wind", "Turbine orders doubled; steel costs fell.", [
        ["<img src=x onerror=alert(1)> Turbine makers merge", "A <b>big</b> deal.", "https://windpower.example/m"],
        ["Yard books 77 blades", "", "https://windpower.example/a"],
        ["Yard books 7 blades", "", "https://windpower.example/b"],
      ]),
      messages: [],
    },
  },
  blake: { "9": { topic: topic("Blake's Garden", "Tomatoes everywhere.", []), messages: [] } },
};

/** A host over the stand-in stores; `answer` sends a query and returns its groups. */
function harness(stores = STORES) {
  const posted: FromWorker[] = [];
  const source = (account: string): SearchSource => ({
    topicIds: async () => Object.keys(stores[account] ?? {}),
    read: async (id) => stores[account]?.[id] ?? { topic: null, messages: [] },
    close: () => {},
  });
  const host = new SearchHost((m) => posted.push(m), async (account) => (account in stores ? source(account) : null));
  let seq = 0;
  const answer = (text: string, perKind = 6): TextGroup[] => {
    host.receive({ type: "query", seq: ++seq, text, perKind });
    const reply = posted.findLast((m) => m.type === "results");
    expect(reply).toMatchObject({ seq });
    return (reply as Extract<FromWorker, { type: "results" }>).groups;
  };
  const opened = async (account: string) => {
    host.receive({ type: "open", account });
    await new Promise((resolve) => setTimeout(resolve, 0));
    await host.idle;
  };
  return { host, posted, answer, opened };
}

/** Each hit as "kind:topicId:target" with its marked words. */
const summary = (groups: TextGroup[]) =>
  groups.flatMap((group) =>
    group.hits.map((hit) => ({
      hit: `${group.kind}:${hit.topicId}:${hit.target}`,
      marked: [hit.label, hit.snippet].flatMap((part) => part.marks.map(([a, b]) => part.text.slice(a, b))),
    })),
  );

describe("the search worker's index", () => {
  it.each([
    ["a word of a feed item's title", "steady", [{ hit: "news:1:https://reuters.com/ecb\nECB holds rates steady", marked: ["steady"] }]],
    ["a word of a feed item's summary", "lagarde", [{ hit: "news:1:https://reuters.com/ecb\nECB holds rates steady", marked: ["Lagarde"] }]],
    ["a word's start, accents aside", "zuri", [{ hit: "news:1:https://ft.com/bund\nBund yields slip", marked: ["Zürich"] }]],
    ["a word of a summary", "patience", [{ hit: "summary:1:", marked: ["patience"] }]],
    ["a word of an agent's answer", "commission", [{ hit: "message:1:8", marked: ["commission"] }]],
    ["every word of the query, in one entry", "ecb sticky", [{ hit: "news:1:https://reuters.com/ecb\nECB holds rates steady", marked: ["ECB", "sticky"] }]],
    ["a number as written, not its neighbours", "77", [{ hit: "news:2:https://windpower.example/a\nYard books 77 blades", marked: ["77"] }]],
    ["nothing", "quasar", []],
    ["words of one entry only", "lagarde turbine", []],
  ])("finds %s", async (_case, query, expected) => {
    const { answer, opened } = harness();
    await opened("avery");
    expect(summary(answer(query))).toEqual(expected);
  });

  it("groups a word found in two kinds under each kind, summaries before conversations", async () => {
    const { answer, opened } = harness();
    await opened("avery");
    const groups = answer("steel");
    expect(groups.map((group) => group.kind)).toEqual(["summary", "message"]);
    expect(groups[0].hits[0]).toMatchObject({ topicId: "2", topicName: "Offshore Wind" });
    expect(groups[1].hits[0]).toMatchObject({ topicId: "1", label: { text: "Agent" } });
    // An answer's Markdown is shown and searched as its words: no emphasis marks, no link address.
    expect(groups[1].hits[0].snippet).toEqual({ text: "Tariffs on steel rose, says the commission.", marks: [[11, 16]] });
    expect(answer("ec example")).toEqual([]);
  });

  it("keeps markup in a service text as text, with marks on its words", async () => {
    const { answer, opened } = harness();
    await opened("avery");
    const [news] = answer("turbine makers");
    const hit = news.hits[0];
    expect(hit.label.text).toBe("<img src=x onerror=alert(1)> Turbine makers merge");
    expect(hit.label.marks.map(([a, b]) => hit.label.text.slice(a, b))).toEqual(["Turbine", "makers"]);
    // "img", "src" are words of the text like any other: found, never read as markup.
    expect(answer("onerror")[0].hits[0].label.text).toContain("<img");
  });

  it("reads a changed topic again, drops a removed one, and forgets another account's topics", async () => {
    const stores = structuredClone(STORES);
    const { host, answer, opened } = harness(stores);
    await opened("avery");
    stores.avery["1"].messages = [message(9, "assistant", "Copper prices surged.")];
    delete stores.avery["2"];
    host.receive({ type: "changed", topicIds: ["1", "2"] });
    await new Promise((resolve) => setTimeout(resolve, 0));
    await host.idle;
    expect(summary(answer("copper"))).toEqual([{ hit: "message:1:9", marked: ["Copper"] }]);
    expect(answer("commission")).toEqual([]);
    expect(answer("turbine")).toEqual([]);

    await opened("blake");
    expect(answer("ecb")).toEqual([]);
    expect(summary(answer("tomatoes"))).toEqual([{ hit: "summary:9:", marked: ["Tomatoes"] }]);
  });

  it("takes a topic handed over by the page when the store has none of it, never over the store's", async () => {
    const { host, answer, opened } = harness();
    await opened("avery");
    const docs = { topicName: "Eurozone Rates", summary: "", news: [{ key: "k", title: "Page copy", summary: "", site: "" }], messages: [] };
    host.receive({ type: "put", docs: { ...docs, topicId: "1" } });
    expect(answer("page copy")).toEqual([]);
    host.receive({ type: "put", docs: { ...docs, topicId: "5" } });
    expect(summary(answer("page copy"))).toEqual([{ hit: "news:5:k", marked: ["Page", "copy"] }]);
  });

  it("opens a store made after the worker started, at its first change, and reads nothing without one", async () => {
    const stores: typeof STORES = {};
    const { host, posted, answer, opened } = harness(stores);
    await opened("avery");
    stores.avery = { "2": STORES.avery["2"] };
    host.receive({ type: "changed", topicIds: ["2"] });
    await new Promise((resolve) => setTimeout(resolve, 0));
    await host.idle;
    expect(summary(answer("turbine")).map((hit) => hit.hit)).toEqual(["summary:2:", "news:2:https://windpower.example/m\n<img src=x onerror=alert(1)> Turbine makers merge"]);

    await opened("nobody");
    const before = posted.length;
    host.receive({ type: "changed", topicIds: ["1"] });
    await new Promise((resolve) => setTimeout(resolve, 10));
    await host.idle;
    expect(posted.length - before).toBeLessThan(5);
  });

  it("answers a query between the slices of a long feed", async () => {
    const long = topic("Long", "", Array.from({ length: NEWS_SLICE * 3 }, (_, n) => [`Item ${n} alpha`, "", `https://a.example/${n}`]));
    const { host, posted, opened } = harness({ x: { "1": { topic: long, messages: [] } } });
    const done = opened("x");
    // Let the first slice go in, then ask: the answer comes before the feed is all indexed.
    while (host.index.size === 0) await new Promise((resolve) => setTimeout(resolve, 0));
    host.receive({ type: "query", seq: 1, text: "alpha", perKind: 3 });
    const reply = posted.findLast((m) => m.type === "results") as Extract<FromWorker, { type: "results" }>;
    expect(reply.groups[0].hits).toHaveLength(3);
    expect(host.index.size).toBeLessThan(NEWS_SLICE * 3);
    await done;
    expect(host.index.size).toBe(NEWS_SLICE * 3);
  });
});
