import type { CSSProperties } from "react";
import type { IconName } from "./iconNames";

interface IconProps {
  name: IconName;
  size?: number;
  className?: string;
  style?: CSSProperties;
}

/** A Material Symbols Outlined glyph, drawn by its ligature name. */
export function Icon({ name, size, className, style }: IconProps) {
  const sized = size ? { fontSize: `${size}px`, ...style } : style;
  return (
    <span aria-hidden="true" className={className ? `icon ${className}` : "icon"} style={sized}>
      {name}
    </span>
  );
}
