// @vitest-environment node
import type { Link } from "mdast";
import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmFromMarkdown } from "mdast-util-gfm";
import { gfm } from "micromark-extension-gfm";
import { visit } from "unist-util-visit";
import { describe, expect, it } from "vitest";
import type { Topic } from "../api/records";
import { topicFileName, topicMarkdown } from "../topic/topicExport";

const parse = (markdown: string) => fromMarkdown(markdown, { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] });

/** Every link of a Markdown text as [text, url], in order (CommonMark, or GFM with its literal autolinks). */
function links(markdown: string, withGfm = false): Array<[string, string]> {
  const found: Array<[string, string]> = [];
  visit(withGfm ? parse(markdown) : fromMarkdown(markdown), "link", (node: Link) => {
    found.push([node.children.map((child) => ("value" in child ? child.value : "")).join(""), node.url]);
  });
  return found;
}

const topic = (over: Partial<Topic> = {}): Topic => ({
  name: "Rates [watch](https://evil.example) `code` > quote",
  status: { active: true, label: "Monitoring" },
  insights: 3,
  lastScan: "now",
  executiveSummary: {
    text: "Rates **rose**; see [the report](https://bank.example/r) and [run me](javascript:alert(1)).\n\n> a quote\n\n<img src=x onerror=alert(1)>\n\n# Big heading",
    points: ["*not* a list", "`x`"],
  },
  news: [
    {
      time: "09:00",
      title: "ECB [holds](https://forged.example) rates _steady_ <b>now</b>\nsecond line",
      summary: "> quoted | pipe `tick`",
      sources: [{ url: "https://news.example/a?b=1&c=(2)", domain: "news.example" }, { url: "javascript:alert(2)" }],
      tags: [{ label: "Policy](https://x.example)", color: "blue" }],
    },
    { time: "10:00", title: "No link", summary: "", source: "Wire [x](https://y.example)", tags: [] },
  ],
  ...over,
});

describe("topicMarkdown", () => {
  it("keeps exactly the http(s) links of the summary and the feed; names, titles and tags stay text", () => {
    const markdown = topicMarkdown(topic());
    expect(links(markdown)).toEqual([
      ["the report", "https://bank.example/r"],
      ["ECB [holds](https://forged.example) rates _steady_ <b>now</b> second line", "https://news.example/a?b=1&c=(2)"],
      ["news.example", "https://news.example/a?b=1&c=(2)"],
    ]);
    // GFM links bare addresses in texts too; such a link shows its own address, never other text.
    for (const [label, url] of links(markdown, true)) {
      if (!url.startsWith("https://bank.example") && !url.startsWith("https://news.example")) expect(url).toBe(label);
    }
    const tree = fromMarkdown(markdown);
    const headings: string[] = [];
    visit(tree, "heading", (node) => {
      headings.push(`${node.depth}:${node.children.map((c) => ("value" in c ? c.value : "")).join("")}`);
    });
    expect(headings[0]).toBe("1:Rates [watch](https://evil.example) `code` > quote");
    expect(headings).toContain("2:Executive Summary");
    // The summary's own heading sits below the document's.
    expect(headings).toContain("3:Big heading");
    visit(tree, "html", () => {
      throw new Error("raw HTML in the export");
    });
    expect(markdown).toContain("run me");
    expect(markdown).not.toContain("javascript:");
  });

  it("writes the points as a list and the summary's quote as a quote", () => {
    const tree = parse(topicMarkdown(topic()));
    const kinds = tree.children.map((node) => node.type);
    expect(kinds).toContain("blockquote");
    expect(kinds).toContain("list");
  });

  it("names the file after the topic, without path or control characters", () => {
    expect(topicFileName(topic({ name: "../etc/passwd\u0000 Q3: rates?" }))).toBe("etc passwd Q3 rates.md");
    expect(topicFileName(topic({ name: "///" }))).toBe("topic.md");
  });
});
