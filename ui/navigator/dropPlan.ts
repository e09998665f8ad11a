// A drop in the Library tree: the local move the tree shows at once, and the requests that carry
// it to the service, in order.
import { changedItem, parentKey, ROOT_KEY, type LibraryItems } from "./libraryItems";

export type DropTarget =
  /** Onto a folder: the dragged items become its last children. */
  | { kind: "folder"; folder: string }
  /** On the line between rows: parent P at position k of P's child list before the drop. */
  | { kind: "between"; parent: string; index: number };

export type DropRequest =
  | { op: "updateTopic"; id: number; parentId: number }
  | { op: "reorderTopics"; topicIds: number[]; parentId?: number };

export interface DropPlan {
  items: LibraryItems;
  requests: DropRequest[];
}


const asId = (key: string) => Number(key);

/**
 * Plans the drop of `dragged` (tree order; the first one is the one the service hears about)
 * onto `target`. The item table is not changed; the plan holds a new one.
 */
export function planDrop(items: LibraryItems, dragged: string[], target: DropTarget): DropPlan {
  const first = dragged[0];
  const firstParent = parentKey(items, first);
  const newParent = target.kind === "folder" ? target.folder : target.parent;
  const before = items[newParent]?.children ?? [];

  // Every dragged item leaves its parent's list.
  const draggedSet = new Set(dragged);
  const next: LibraryItems = { ...items };
  for (const key of dragged) {
    const parent = parentKey(items, key);
    if (parent !== undefined && next[parent] === items[parent]) {
      next[parent] = changedItem(items[parent], { children: items[parent].children.filter((k) => !draggedSet.has(k)) });
    }
  }
  // ...and names its new parent.
  for (const key of dragged) if (items[key]) next[key] = changedItem(items[key], { parent: newParent });
  const remaining = next[newParent]?.children ?? [];

  if (target.kind === "folder") {
    next[newParent] = changedItem(next[newParent], { children: [...remaining, ...dragged] });
    return { items: next, requests: [{ op: "updateTopic", id: asId(first), parentId: asId(newParent) }] };
  }

  // Position k counts P's children before the drop; dragged children of P above k drop out of it.
  const k = target.index;
  const shift = before.slice(0, k).filter((key) => draggedSet.has(key)).length;
  const at = Math.min(Math.max(k - shift, 0), remaining.length);
  const shown = [...remaining.slice(0, at), ...dragged, ...remaining.slice(at)];
  next[newParent] = changedItem(next[newParent], { children: shown });

  // The reorder list: the list as shown, with the first item taken out and put back at k, or at
  // k - 1 when it stands before k in that list (for one dragged item that is the list as shown).
  const order = [...shown];
  const firstAt = order.indexOf(first);
  order.splice(firstAt, 1);
  order.splice(Math.min(firstAt < k ? k - 1 : k, order.length), 0, first);

  const requests: DropRequest[] = [];
  const isTopLevel = newParent === ROOT_KEY;
  if (!isTopLevel && firstParent !== newParent) {
    requests.push({ op: "updateTopic", id: asId(first), parentId: asId(newParent) });
  }
  requests.push(
    isTopLevel ? { op: "reorderTopics", topicIds: order.map(asId) } : { op: "reorderTopics", topicIds: order.map(asId), parentId: asId(newParent) },
  );
  return { items: next, requests };
}
