import { useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { FailureNotice } from "../base/FailureNotice";
import { useOfflineGate } from "../store/offline";

interface DeleteDialogProps {
  title: string;
  /** What goes with a folder: the topics and folders inside it, at any depth. */
  inside?: { topics: number; folders: number };
  /** Why the last press of "Delete" failed; pressing "Delete" again tries again. */
  failure?: string | null;
  onCancel: () => void;
  onDelete: () => void;
}

/** The confirmation before a folder or topic is deleted. The backdrop takes no clicks. */
const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function DeleteDialog({ title, inside, failure, onCancel, onDelete }: DeleteDialogProps) {
  const offlineGate = useOfflineGate();
  const goesWith =
    inside && inside.topics + inside.folders > 0
      ? ` It holds ${counted(inside.topics, "topic", "topics")} and ${counted(inside.folders, "folder", "folders")}, which are deleted with it.`
      : "";
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  return createPortal(
    <div className="modal-backdrop">
      <div
        className="delete-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="delete-dialog-title"
        aria-describedby="delete-dialog-text"
        onKeyDown={(event) => {
          if (event.key === "Escape") onCancel();
          // Keeps the keyboard inside the dialog.
          if (event.key === "Tab") {
            const buttons = [...event.currentTarget.querySelectorAll("button")];
            const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
            const next = (at + (event.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
            buttons[next].focus();
            event.preventDefault();
          }
        }}
      >
        <h2 id="delete-dialog-title" className="delete-dialog__title">
          Delete Topic
        </h2>
        <p id="delete-dialog-text" className="delete-dialog__text">
          {`Are you sure you want to delete "${title}"?${goesWith} This action cannot be undone.`}
        </p>
        {failure ? <FailureNotice className="delete-dialog__failure" title={`Could not delete "${title}"`} reason={failure} /> : null}
        <div className="delete-dialog__buttons">
          <button ref={cancel} type="button" className="delete-dialog__cancel" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="delete-dialog__delete" onClick={onDelete} {...offlineGate.actionProps}>
            Delete
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
