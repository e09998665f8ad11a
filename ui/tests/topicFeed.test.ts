// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { FeedItem } from "../api/records";
import { planChunks } from "../topic/feedChunks";
import { groupFeed, linkTarget } from "../topic/feedGroups";
import { breakablePieces } from "../topic/ServiceText";
import { hostLabel } from "../topic/hostLabel";

const item = (title: string, sources?: Array<{ url: string; domain?: string }>, source?: string): FeedItem => ({
  time: "09:00",
  title,
  summary: "",
  sources,
  source,
  tags: [],
});

describe("feed groups", () => {
  it("groups by domain or host, largest first, ties in order of first sight", () => {
    const one = item("one", [{ url: "https://www.a.example/1" }]);
    const two = item("two", [{ url: "https://b.example/2", domain: "B News" }, { url: "https://a.example/3" }]);
    const three = item("three", [{ url: "https://c.example/4" }]);
    const four = item("four", [{ url: "https://c.example/5" }, { url: "https://c.example/6" }]);
    const five = item("five", [], "Wire");
    const six = item("six", undefined, "");
    const groups = groupFeed([one, two, three, four, five, six]);
    expect(groups.map((g) => [g.key, g.items.map((i) => i.title)])).toEqual([
      ["a.example", ["one", "two"]],
      ["c.example", ["three", "four"]],
      ["B News", ["two"]],
      ["Wire", ["five"]],
      ["Other", ["six"]],
    ]);
  });

  it("an empty domain falls back to the host", () => {
    expect(groupFeed([item("x", [{ url: "https://www.d.example", domain: "" }])])[0].key).toBe("d.example");
  });

  it("labels stay right for new records of the same addresses and after more addresses than are kept", () => {
    const feed = (count: number) => Array.from({ length: count }, (_, i) => item(`t${i}`, [{ url: `https://www.s${i}.example/${i}` }]));
    const labels = (items: FeedItem[]) => groupFeed(items).map((group) => group.key);
    const expected = feed(60_000).map((_, i) => `s${i}.example`);
    expect(labels(feed(60_000))).toEqual(expected);
    expect(labels(feed(60_000))).toEqual(expected);
  });
});

describe("hostLabel", () => {
  it.each([
    ["https://www.example.com:8080/a?b", "example.com"],
    ["https://WWW.Example.COM/", "example.com"],
    ["https://www2.example.com/", "www2.example.com"],
    ["https://wwwexample.com/", "wwwexample.com"],
    ["https://www.www.example.com/", "www.example.com"],
    ["example.com/path", "example.com/path"],
    ["", ""],
  ])("%s -> %s", (url, label) => {
    expect(hostLabel(url)).toBe(label);
  });

  it("agrees with the URL parser on addresses near the plain form", () => {
    const parsed = (url: string) => {
      try {
        return new URL(url).hostname.replace(/^www\./, "");
      } catch {
        return url;
      }
    };
    for (const url of [
      "https://a.example",
      "http://A-B.Example.COM/x#y",
      "https://a.example?q",
      "https://www.a.example/",
      "https://0x7f.1/",
      "http://127.0.0.1/",
      "https://a.example.9/",
      "https://a.example./",
      "https://a..example/",
      "https://-a.example/",
      "https://a-.example/",
      "https://xn--bcher-kva.example/",
      "https://XN--bcher-kva.example/",
      "https://bücher.example/",
      "https://a.example:443/",
      "https://a.example:99999/",
      "https://user@a.example/",
      "https://a.example\\path",
      "https://a.example%2F/",
      "https://a.exa\tmple/",
      " https://a.example/",
      "ftp://a.example/",
      "https://",
    ])
      expect(hostLabel(url), url).toBe(parsed(url));
  });
});

describe("feed links", () => {
  it.each<[unknown, string | null]>([
    ["https://a.example/x", "https://a.example/x"],
    ["HTTP://a.example/", "HTTP://a.example/"],
    ["data:text/html,<script>alert(1)</script>", null],
    ["file:///etc/passwd", null],
    ["vbscript:msgbox(1)", null],
    ["javascript:alert(1)", null],
    [" javascript:alert(1)", null],
    ["kestrane://auth/callback?code=x", null],
    ["//a.example/", null],
    ["https:/a.example", null],
    [undefined, null],
    [42, null],
  ])("%s -> %s", (url, target) => {
    expect(linkTarget(url)).toBe(target);
  });
});

describe("feed chunks", () => {
  const keys = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `k${from + i}`);
  const shape = (chunks: ReturnType<typeof planChunks>) => chunks.map((chunk) => [chunk.start, chunk.keys.length]);

  it("cuts new rows into chunks of the given size", () => {
    expect(shape(planChunks(keys(0, 7), [], 3))).toEqual([
      [0, 3],
      [3, 3],
      [6, 1],
    ]);
  });

  it("the list's first chunk of new rows may be smaller", () => {
    expect(shape(planChunks(keys(0, 9), [], 3, 2))).toEqual([
      [0, 2],
      [2, 3],
      [5, 3],
      [8, 1],
    ]);
  });

  it("a refreshed list keeps the chunks of its rows: new rows on top in a chunk of their own, new rows inside a chunk in it", () => {
    const before = planChunks(keys(0, 9), [], 3);
    // Two new rows on top, one inside the second chunk, one row gone from the first, two new
    // rows between the second and third chunks, one at the end.
    const after = planChunks(["n1", "n2", "k0", "k2", "k3", "n3", "k4", "k5", "n4", "n5", "k6", "k7", "k8", "n6"], before, 3);
    expect(after.map((chunk) => chunk.keys)).toEqual([["n1", "n2"], ["k0", "k2"], ["k3", "n3", "k4", "k5"], ["n4", "n5"], ["k6", "k7", "k8"], ["n6"]]);
    expect([after[1].id, after[2].id, after[4].id]).toEqual(before.map((chunk) => chunk.id));
    expect(new Set(after.map((chunk) => chunk.id)).size).toBe(6);
    expect(after.map((chunk) => chunk.start)).toEqual([0, 2, 4, 8, 10, 13]);
  });

  it("a run that a row of another chunk interrupts goes on in a new chunk", () => {
    const before = planChunks(keys(0, 6), [], 3);
    const after = planChunks(["k0", "k3", "k1", "k2", "k4", "k5"], before, 3);
    expect(after.map((chunk) => chunk.keys)).toEqual([["k0"], ["k3"], ["k1", "k2"], ["k4", "k5"]]);
    expect([after[0].id, after[1].id]).toEqual(before.map((chunk) => chunk.id));
    expect(new Set(after.map((chunk) => chunk.id)).size).toBe(4);
  });
});

describe("long runs of service text", () => {
  it.each<[string, string, number]>([
    ["short text stays whole", "a few ordinary words", 0],
    ["a long run is cut every 16 code points", "W".repeat(40), 3],
    ["blanks end a run", `${"a".repeat(20)} ${"b".repeat(20)}`, 0],
    ["astral characters are never split", "😀".repeat(40), 3],
  ])("%s", (_name, text, pieces) => {
    const cut = breakablePieces(text);
    expect(cut?.length ?? 0).toBe(pieces);
    if (cut) {
      expect(cut.join("")).toBe(text);
      for (const piece of cut) expect(Array.from(piece).length).toBeLessThanOrEqual(16);
    }
  });

  it("20,000 characters are cut in linear time", () => {
    const cut = breakablePieces("W".repeat(20_000));
    expect(cut).toHaveLength(1250);
  });
});
