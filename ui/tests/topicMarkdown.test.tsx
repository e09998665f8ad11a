import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { CHAT_MAPPING, MarkdownView, SUMMARY_MAPPING } from "../topic/MarkdownView";

const html = (text: string, mapping = CHAT_MAPPING) => render(<MarkdownView text={text} mapping={mapping} />).container;

describe("MarkdownView", () => {
  it("shows raw HTML, inline and as a block, as text", () => {
    const view = html('<div onclick="x()">block</div>\n\nan <b>inline</b> tag', SUMMARY_MAPPING);
    expect(view.querySelector("div[onclick], b")).toBeNull();
    expect(view.textContent).toContain('<div onclick="x()">block</div>');
    expect(view.textContent).toContain("an <b>inline</b> tag");
  });

  it.each([
    ["[x](javascript:alert(1))", ""],
    ["[x](data:text/html,hi)", ""],
    ["[x](HTTPS://a.example)", "HTTPS://a.example"],
    ["[x](mailto:a@b.example)", "mailto:a@b.example"],
    ["[x](/topic/3)", "/topic/3"],
    ["[x](a/b:c)", "a/b:c"],
  ])("link %s keeps the target %j", (text, href) => {
    const link = html(text).querySelector("a")!;
    expect(link.getAttribute("href") ?? "").toBe(href);
    expect(link.hasAttribute("target")).toBe(false);
    expect(link.hasAttribute("rel")).toBe(false);
  });

  it("draws a table, a single-tilde strike and a bare www address as a link", () => {
    const view = html("| a | b |\n|---|---|\n| 1 | 2 |\n\n~gone~ and www.example.com");
    expect(view.querySelectorAll("table td")).toHaveLength(2);
    expect(view.querySelector("del")?.textContent).toBe("gone");
    expect(view.querySelector("a")?.getAttribute("href")).toBe("http://www.example.com");
  });

  it("fenced code keeps the code mapping without its language class", () => {
    const code = html("```js\nlet a = 1;\n```").querySelector("pre > code")!;
    expect(code.className).toBe("md-c-code");
  });

  it("gathers footnotes under a visible level-2 heading", () => {
    const view = html("Claim.[^1]\n\n[^1]: Source.", SUMMARY_MAPPING);
    const heading = view.querySelector("h2")!;
    expect(heading.textContent).toBe("Footnotes");
    expect(heading.className).toBe("md-s-h2");
    expect(view.textContent).toContain("Source.");
  });

  it("mapped elements drop their attributes, unmapped ones keep them", () => {
    const view = html("- [x] done", SUMMARY_MAPPING);
    expect(view.querySelector("li")!.className).toBe("md-s-li");
    expect(view.querySelector("input")!.getAttribute("type")).toBe("checkbox");
  });

  it("an absent text draws nothing", () => {
    expect(render(<MarkdownView text={undefined} mapping={CHAT_MAPPING} />).container.textContent).toBe("");
  });
});
