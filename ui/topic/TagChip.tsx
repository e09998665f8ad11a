import type { Tag } from "../api/records";
import { ServiceText } from "./ServiceText";

const TINTS = new Set(["blue", "gray", "purple", "green"]);

/** A small chip with a tag's label on a pale tint of its colour; unknown colours stay untinted. */
export function TagChip({ tag }: { tag: Tag }) {
  const tint = TINTS.has(tag.color) ? ` tag-chip--${tag.color}` : "";
  return (
    <div className={`tag-chip${tint}`}>
      <ServiceText text={tag.label} />
    </div>
  );
}
