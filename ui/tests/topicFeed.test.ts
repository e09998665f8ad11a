import { describe, expect, it } from "vitest";
import type { FeedItem } from "../api/records";
import { groupFeed } from "../topic/feedGroups";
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
});
