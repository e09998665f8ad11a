// A topic as a Markdown document (its name, executive summary and feed) for notes or mail, built
// as a Markdown syntax tree and written by mdast-util-to-markdown, which escapes every text: a
// name or title from the service stays text and cannot forge a link (a reader with GFM's literal
// autolinks may still link a bare address in a text, shown as that address itself). The summary, Markdown from
// the agent, keeps its formatting, but only its http(s) links stay links and raw HTML is text.
import type { Heading, Link, List, Nodes, Paragraph, PhrasingContent, Root, RootContent } from "mdast";
import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmFromMarkdown, gfmToMarkdown } from "mdast-util-gfm";
import { toMarkdown } from "mdast-util-to-markdown";
import { gfm } from "micromark-extension-gfm";
import type { FeedItem, Topic } from "../api/records";
import { savedFileName } from "../shell/savedFileName";
import { linkTarget, sourceLabel } from "./feedGroups";

/** A text from the service on one line: controls and line breaks become blanks. */
const oneLine = (value: unknown) =>
  (value === undefined || value === null ? "" : String(value)).replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]+/g, " ").trim();

const text = (value: string): PhrasingContent => ({ type: "text", value });
const heading = (depth: Heading["depth"], children: PhrasingContent[]): Heading => ({ type: "heading", depth, children });
const paragraph = (children: PhrasingContent[]): Paragraph => ({ type: "paragraph", children });
const link = (url: string, label: string): Link => ({ type: "link", url, children: [text(label)] });

/** A URL that may stay a link: http(s) only. */
function webUrl(url: string): string | null {
  const target = linkTarget(url.trim());
  if (!target) return null;
  try {
    return new URL(target).href;
  } catch {
    return null;
  }
}

/** The plain text of a node and its children. */
function plainText(node: Nodes): string {
  if ("value" in node && typeof node.value === "string") return node.value;
  if ("alt" in node && typeof node.alt === "string") return node.alt;
  if ("children" in node) return (node.children as Nodes[]).map(plainText).join("");
  return "";
}

/**
 * The agent's Markdown made safe to paste: links to anything but http(s) become their text,
 * reference links their text (definitions go), images their alternative text, raw HTML text;
 * headings sit below the document's own.
 */
function safeSummary(markdown: string): RootContent[] {
  const tree = fromMarkdown(markdown, { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] });
  // `flow`: the nodes are blocks (of the root, a quote or a list item), where text needs a paragraph.
  const clean = (nodes: RootContent[], flow = false): RootContent[] =>
    nodes.flatMap((node): RootContent[] => {
      switch (node.type) {
        case "definition":
          return [];
        case "html":
        case "image":
        case "imageReference":
          return flow ? [paragraph([text(plainText(node))])] : [text(plainText(node))];
        case "linkReference":
          return clean(node.children as RootContent[]);
        case "link": {
          const url = webUrl(node.url);
          const children = clean(node.children as RootContent[]) as PhrasingContent[];
          return url ? [{ ...node, url, title: null, children }] : children;
        }
        case "heading":
          return [{ ...node, depth: Math.min(6, node.depth + 2) as Heading["depth"], children: clean(node.children) as PhrasingContent[] }];
      }
      if ("children" in node) {
        const blocks = node.type === "blockquote" || node.type === "listItem" || node.type === "footnoteDefinition";
        return [{ ...node, children: clean(node.children as RootContent[], blocks) } as RootContent];
      }
      return [node];
    });
  return clean(tree.children, true);
}

function feedItem(item: FeedItem): RootContent[] {
  const sources = Array.isArray(item.sources) ? item.sources : [];
  const title = oneLine(item.title) || "Untitled";
  const url = webUrl(String(sources[0]?.url ?? ""));
  const meta: PhrasingContent[] = [];
  const add = (parts: PhrasingContent[]) => {
    if (meta.length > 0) meta.push(text(" · "));
    meta.push(...parts);
  };
  if (oneLine(item.time)) add([text(oneLine(item.time))]);
  if (sources.length > 0) {
    const parts: PhrasingContent[] = [];
    sources.forEach((source, index) => {
      if (index > 0) parts.push(text(", "));
      const label = oneLine(sourceLabel(source)) || "source";
      const target = webUrl(String(source?.url ?? ""));
      parts.push(target ? link(target, label) : text(label));
    });
    add(parts);
  } else if (oneLine(item.source)) {
    add([text(oneLine(item.source))]);
  }
  const tags = (Array.isArray(item.tags) ? item.tags : []).map((tag) => oneLine(tag?.label)).filter(Boolean);
  if (tags.length > 0) add([text(tags.join(", "))]);
  const nodes: RootContent[] = [heading(3, [url ? link(url, title) : text(title)])];
  if (meta.length > 0) nodes.push(paragraph(meta));
  if (oneLine(item.summary)) nodes.push(paragraph([text(oneLine(item.summary))]));
  return nodes;
}

/** The topic as Markdown: name, subtitle, executive summary with its points, and the feed. */
export function topicMarkdown(topic: Topic): string {
  const children: RootContent[] = [heading(1, [text(oneLine(topic.name) || "Topic")])];
  const subtitle = oneLine(topic.intent?.expected_info);
  if (subtitle) children.push(paragraph([text(subtitle)]));

  children.push(heading(2, [text("Executive Summary")]));
  const summary = topic.executiveSummary;
  if (typeof summary?.text === "string" && summary.text.trim() !== "") children.push(...safeSummary(summary.text));
  const points = (Array.isArray(summary?.points) ? summary.points : []).map(oneLine).filter(Boolean);
  if (points.length > 0) {
    const list: List = {
      type: "list",
      ordered: false,
      spread: false,
      children: points.map((point) => ({ type: "listItem", spread: false, children: [paragraph([text(point)])] })),
    };
    children.push(list);
  }

  const news = Array.isArray(topic.news) ? topic.news : [];
  if (news.length > 0) {
    children.push(heading(2, [text("Aggregated Feed")]));
    for (const item of news) children.push(...feedItem(item));
  }
  const root: Root = { type: "root", children };
  return toMarkdown(root, { extensions: [gfmToMarkdown()], bullet: "-", emphasis: "_", fences: true, resourceLink: true });
}

/** A file name for the topic's Markdown: its name's letters, digits, blanks, "-" and "_", then ".md". */
export function topicFileName(topic: Topic): string {
  return savedFileName(oneLine(topic.name), "topic", ".md");
}
