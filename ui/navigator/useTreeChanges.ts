// The changes that move or remove rows: a drop, "Move to…" and a deletion. Each sends its
// requests one after the other, fetches the tree after success and says where the focus goes then.
import { useState } from "react";
import { deleteTopic, reorderTopics, updateTopic } from "../api/operations";
import { usePageRouter } from "../base/pageRouter";
import { planDrop, type DropRequest, type DropTarget } from "./dropPlan";
import { isWithin, parentKey, ROOT_KEY } from "./libraryItems";
import type { Library } from "./useLibrary";

function send(request: DropRequest): Promise<unknown> {
  return request.op === "updateTopic" ? updateTopic(request.id, { parent_id: request.parentId }) : reorderTopics(request.topicIds, request.parentId);
}

export interface DeleteTarget {
  key: string;
  title: string;
}

export interface TreeChanges {
  drop: (dragged: string[], target: DropTarget) => Promise<void>;
  /** Moves a row to the end of a folder ("root" for the top level), with the requests of a drop there. */
  moveTo: (key: string, folder: string) => Promise<void>;
  deleteTarget: DeleteTarget | null;
  askDelete: (target: DeleteTarget | null) => void;
  confirmDelete: () => Promise<void>;
}

/** `focusHeading` keeps the keyboard focus off the document while the tree is fetched again. */
export function useTreeChanges(library: Library, focusHeading: () => void): TreeChanges {
  const router = usePageRouter();
  const { items, setItems, fetchTree, clearLoaded, focusAfterFetch } = library;
  const [deleteTarget, setDeleteTarget] = useState<DeleteTarget | null>(null);

  const carry = async (dragged: string[], target: DropTarget, failure: string) => {
    const plan = planDrop(items, dragged, target);
    setItems(plan.items);
    try {
      for (const request of plan.requests) await send(request);
    } catch (error) {
      // The local move stays shown until the next fetch.
      console.error(failure, error);
      return;
    }
    focusAfterFetch([dragged[0]]);
    void fetchTree();
  };

  return {
    drop: (dragged, target) => carry(dragged, target, "Drop failed"),
    moveTo: (key, folder) => {
      focusHeading();
      return carry([key], { kind: "between", parent: folder, index: items[folder]?.children.length ?? 0 }, "Move failed");
    },
    deleteTarget,
    askDelete: setDeleteTarget,
    confirmDelete: async () => {
      if (deleteTarget === null) return;
      const { key } = deleteTarget;
      try {
        await deleteTopic(Number(key));
        // The open topic went with it (itself, or inside a deleted folder): its page goes too.
        const open = /^\/topic\/([^/?#]+)/.exec(router.asPath)?.[1];
        if (open !== undefined && isWithin(items, decodeURIComponent(open), key)) router.push("/");
        setDeleteTarget(null);
        // The focus goes to the next row at its level, else the one before, else its folder.
        const parent = parentKey(items, key) ?? ROOT_KEY;
        const siblings = items[parent]?.children ?? [];
        const at = siblings.indexOf(key);
        focusAfterFetch([siblings[at + 1], siblings[at - 1], parent].filter((k): k is string => k !== undefined));
        focusHeading();
        clearLoaded();
        void fetchTree();
      } catch (error) {
        console.error("Failed to delete topic:", error);
      }
    },
  };
}
