// Text that comes from the service, drawn so that no text can upset the page: isolated from the
// text around it (bidirectional controls in a name stay inside it), and with a line-break
// opportunity inside every long unbroken run, so that its layout takes time in proportion to its
// length and it wraps in its column.
import { Fragment, type ReactNode } from "react";

/** Runs of non-blank characters longer than this get break opportunities... */
const LONG_RUN = 32;
/** ...after every this many characters (code points, so no pair is split). */
const PIECE = 16;
const LONG_RUN_PATTERN = new RegExp(`\\S{${LONG_RUN + 1},}`, "u");

/**
 * The text as pieces between which a line may break, or null when it has no long run. Splitting
 * never changes the text: the pieces joined give it back.
 */
export function breakablePieces(text: string): string[] | null {
  if (!LONG_RUN_PATTERN.test(text)) return null;
  const pieces: string[] = [];
  let piece = "";
  let run = 0;
  for (const character of text) {
    if (/\s/u.test(character)) {
      run = 0;
    } else if (++run > PIECE) {
      pieces.push(piece);
      piece = "";
      run = 1;
    }
    piece += character;
  }
  pieces.push(piece);
  return pieces;
}

/** The text with a <wbr> between the pieces of its long runs (copies and finds as the text). */
export function breakable(text: string): ReactNode {
  const pieces = breakablePieces(text);
  if (pieces === null) return text;
  return pieces.map((piece, index) => (
    <Fragment key={index}>
      {index > 0 && <wbr />}
      {piece}
    </Fragment>
  ));
}

/** A service text (any value; absent and null draw nothing) as an isolated, breakable run. */
export function ServiceText({ text }: { text: unknown }) {
  if (text === undefined || text === null || text === "") return null;
  return <bdi>{breakable(typeof text === "string" ? text : String(text))}</bdi>;
}

interface HastNode {
  type: string;
  value?: string;
  tagName?: string;
  properties?: Record<string, unknown>;
  children?: HastNode[];
}

/** A rehype step that gives the long runs of a rendered Markdown text their break opportunities. */
export function rehypeBreakLongRuns() {
  const visit = (node: HastNode) => {
    if (!node.children) return;
    const children: HastNode[] = [];
    for (const child of node.children) {
      const pieces = child.type === "text" && typeof child.value === "string" ? breakablePieces(child.value) : null;
      if (pieces === null) {
        visit(child);
        children.push(child);
        continue;
      }
      pieces.forEach((piece, index) => {
        if (index > 0) children.push({ type: "element", tagName: "wbr", properties: {}, children: [] });
        children.push({ type: "text", value: piece });
      });
    }
    node.children = children;
  };
  return (tree: HastNode) => visit(tree);
}
