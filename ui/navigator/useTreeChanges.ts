// The changes that move or remove rows: a drop, "Move to…" and a deletion. Each sends its
// requests one after the other, fetches the tree after success and says where the focus goes then;
// a failure puts the rows back as they were and says why.
import { useEffect, useState } from "react";
import { failureText } from "../api/failureText";
import { deleteTopic, reorderTopics, updateTopic } from "../api/operations";
import { usePageRouter } from "../base/pageRouter";
import { useAuth } from "../session/AuthProvider";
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

/** A change that did not happen: what, and why in the user's words. */
export interface ChangeFailure {
  title: string;
  reason: string;
}

export interface TreeChanges {
  drop: (dragged: string[], target: DropTarget) => Promise<void>;
  /** Moves a row to the end of a folder ("root" for the top level), with the requests of a drop there. */
  moveTo: (key: string, folder: string) => Promise<void>;
  /** Why the last move or drop failed; its rows are back where they were. */
  moveFailure: ChangeFailure | null;
  dismissMoveFailure: () => void;
  deleteTarget: DeleteTarget | null;
  askDelete: (target: DeleteTarget | null) => void;
  confirmDelete: () => Promise<void>;
  /** Why the last press of "Delete" failed; shown in the dialog, which stays open. */
  deleteFailure: string | null;
}

/** `focusHeading` keeps the keyboard focus off the document while the tree is fetched again. */
export function useTreeChanges(library: Library, focusHeading: () => void): TreeChanges {
  const router = usePageRouter();
  const { sessionEpoch } = useAuth();
  const { items, setItems, fetchTree, clearLoaded, focusAfterFetch } = library;
  const [deleteTarget, setDeleteTarget] = useState<DeleteTarget | null>(null);
  const [deleteFailure, setDeleteFailure] = useState<string | null>(null);
  const [moveFailure, setMoveFailure] = useState<ChangeFailure | null>(null);

  // A change asked for by the previous user is not carried out for the next one.
  useEffect(() => {
    setDeleteTarget(null);
    setDeleteFailure(null);
    setMoveFailure(null);
  }, [sessionEpoch]);

  const carry = async (dragged: string[], target: DropTarget, what: "Move" | "Drop") => {
    const plan = planDrop(items, dragged, target);
    setMoveFailure(null);
    setItems(plan.items);
    let sent = 0;
    try {
      for (const request of plan.requests) {
        await send(request);
        sent++;
      }
    } catch (error) {
      console.error(`${what} failed`, error);
      // The rows go back where they were, unless a fetch has replaced the table meanwhile.
      setItems((shown) => (shown === plan.items ? items : shown));
      const names = dragged.map((key) => items[key]?.title ?? key);
      const moved = names.length === 1 ? `"${names[0]}"` : `${names.length} items`;
      setMoveFailure({ title: `Could not move ${moved}`, reason: failureText(error) });
      // Part of the move reached the service: the tree as the service now has it.
      if (sent > 0) void fetchTree();
      return;
    }
    focusAfterFetch([dragged[0]]);
    void fetchTree();
  };

  return {
    drop: (dragged, target) => carry(dragged, target, "Drop"),
    moveTo: (key, folder) => {
      focusHeading();
      return carry([key], { kind: "between", parent: folder, index: items[folder]?.children.length ?? 0 }, "Move");
    },
    moveFailure,
    dismissMoveFailure: () => setMoveFailure(null),
    deleteTarget,
    askDelete: (target) => {
      setDeleteFailure(null);
      setDeleteTarget(target);
    },
    deleteFailure,
    confirmDelete: async () => {
      if (deleteTarget === null) return;
      const { key } = deleteTarget;
      setDeleteFailure(null);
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
        setDeleteFailure(failureText(error));
      }
    },
  };
}
