// A page that changes the topic tree outside the sidebar (the home page's quick creation) tells
// the sidebar so: it fetches the whole tree again, with the named topic as the active row.
import { signal } from "./signal";

export interface TreeChangedDetail {
  activeTopicId?: string;
}

export const treeChanged = signal<TreeChangedDetail>();

export function announceTreeChanged(activeTopicId?: string): void {
  treeChanged.emit({ activeTopicId });
}
