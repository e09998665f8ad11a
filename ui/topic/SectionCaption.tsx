import type { ReactNode } from "react";
import type { IconName } from "../base/iconNames";
import { Icon } from "../base/Icon";

/** A workspace section's caption: its icon and title, the heading the section is labelled by. */
export function SectionCaption({ id, icon, children }: { id: string; icon: IconName; children: ReactNode }) {
  return (
    <h2 className="section-caption" id={id}>
      <Icon name={icon} size={16} />
      {children}
    </h2>
  );
}
