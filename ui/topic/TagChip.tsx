import type { Tag } from "../api/records";
import { breakable } from "./ServiceText";

const TINTS = new Set(["blue", "gray", "purple", "green"]);

/** A small chip with a tag's label on a pale tint of its colour; unknown colours stay untinted. */
export function TagChip({ tag }: { tag: Tag }) {
  const tint = TINTS.has(tag.color) ? ` tag-chip--${tag.color}` : "";
  return (
    <div className={`tag-chip${tint}`}>
      {breakable(typeof tag.label === "string" ? tag.label : String(tag.label ?? ""))}
    </div>
  );
}
