// A page that changes the topic tree outside the sidebar (the home page's quick creation) tells
// the sidebar so: it fetches the whole tree again, with the named topic as the active row.
export const TREE_CHANGED = "kestrane:tree-changed";

export interface TreeChangedDetail {
  activeTopicId?: string;
}

export function announceTreeChanged(activeTopicId?: string): void {
  window.dispatchEvent(new CustomEvent<TreeChangedDetail>(TREE_CHANGED, { detail: { activeTopicId } }));
}
