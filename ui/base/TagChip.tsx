import type { ReactNode } from "react";

/** The tag colours that have a tint of their own. */
export const TAG_TINTS = ["blue", "gray", "purple", "green"] as const;
export type TagTint = (typeof TAG_TINTS)[number];

/** How a colour outside `TAG_TINTS` is drawn: without a tint, or as "gray". */
export type UnknownTagColor = "untinted" | "gray";

/** The tint that `color` is drawn with, or null for none. */
export function tagTint(color: unknown, unknown: UnknownTagColor): TagTint | null {
  if (typeof color === "string" && (TAG_TINTS as readonly string[]).includes(color)) return color as TagTint;
  return unknown === "gray" ? "gray" : null;
}

interface TagChipProps {
  color: unknown;
  unknown?: UnknownTagColor;
  /** The smaller type of dense lists. */
  compact?: boolean;
  children: ReactNode;
}

/** A small rounded chip with a tag's label on a pale tint of its colour. */
export function TagChip({ color, unknown = "untinted", compact = false, children }: TagChipProps) {
  const tint = tagTint(color, unknown);
  const classes = ["tag-chip"];
  if (tint !== null) classes.push(`tag-chip--${tint}`);
  if (compact) classes.push("tag-chip--compact");
  return <span className={classes.join(" ")}>{children}</span>;
}
