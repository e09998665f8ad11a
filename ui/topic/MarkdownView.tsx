import { createElement, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { rehypeBreakLongRuns } from "./ServiceText";

type MappedKind = "h1" | "h2" | "h3" | "h4" | "p" | "ul" | "ol" | "li" | "strong" | "em" | "code" | "blockquote" | "hr";

/** Which element kinds are drawn with the program's own look; each maps to a class of topic.css. */
export type ElementMapping = Partial<Record<MappedKind, string>>;

export const SUMMARY_MAPPING: ElementMapping = {
  h1: "md-s-h1",
  h2: "md-s-h2",
  h3: "md-s-h3",
  h4: "md-s-h4",
  p: "md-s-p",
  ul: "md-s-ul",
  ol: "md-s-ol",
  li: "md-s-li",
  strong: "md-s-strong",
  em: "md-s-em",
  code: "md-s-code",
  blockquote: "md-s-blockquote",
  hr: "md-s-hr",
};

export const CHAT_MAPPING: ElementMapping = {
  h1: "md-c-h1",
  h2: "md-c-h2",
  h3: "md-c-h3",
  p: "md-c-p",
  ul: "md-c-ul",
  ol: "md-c-ol",
  li: "md-c-li",
  strong: "md-c-strong",
  code: "md-c-code",
};

// A mapped element gets its content only: identifiers, language and task-list classes are dropped.
function mappedComponents(mapping: ElementMapping): Components {
  const components: Record<string, (props: { children?: ReactNode }) => ReactNode> = {};
  for (const [kind, className] of Object.entries(mapping) as Array<[MappedKind, string]>) {
    components[kind] =
      kind === "hr" ? () => <hr className={className} /> : ({ children }) => createElement(kind, { className }, children);
  }
  return components as Components;
}

const SUMMARY_COMPONENTS = mappedComponents(SUMMARY_MAPPING);
const CHAT_COMPONENTS = mappedComponents(CHAT_MAPPING);
const REMARK_PLUGINS = [remarkGfm];
// Long unbroken runs get line-break opportunities, as in every service text.
const REHYPE_PLUGINS = [rehypeBreakLongRuns];

function componentsFor(mapping: ElementMapping): Components {
  if (mapping === SUMMARY_MAPPING) return SUMMARY_COMPONENTS;
  if (mapping === CHAT_MAPPING) return CHAT_COMPONENTS;
  return mappedComponents(mapping);
}

/**
 * Markdown (CommonMark with GitHub's extensions) drawn in place. Raw HTML shows as text and link
 * and image targets with other schemes than http(s), irc(s), mailto and xmpp become empty.
 */
export function MarkdownView({ text, mapping }: { text?: string | null; mapping: ElementMapping }) {
  return (
    <Markdown remarkPlugins={REMARK_PLUGINS} rehypePlugins={REHYPE_PLUGINS} components={componentsFor(mapping)}>
      {typeof text === "string" ? text : ""}
    </Markdown>
  );
}
