import { useEffect, useId, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useOfflineGate } from "../store/offline";
import type { LibraryItems } from "./libraryItems";
import { filterChoices, moveChoices } from "./moveChoices";

/** Choices drawn at once; typing narrows a longer list. */
const SHOWN = 200;

interface MoveDialogProps {
  items: LibraryItems;
  moving: string;
  onMove: (folder: string) => void;
  onCancel: () => void;
}

/** "Move to…": a folder list to search and pick from, by keyboard or pointer. */
export function MoveDialog({ items, moving, onMove, onCancel }: MoveDialogProps) {
  const offlineGate = useOfflineGate();
  const id = useId();
  const all = useMemo(() => moveChoices(items, moving), [items, moving]);
  const [text, setText] = useState("");
  const [active, setActive] = useState(0);
  const matches = useMemo(() => filterChoices(all, text), [all, text]);
  const shown = matches.slice(0, SHOWN);
  const chosen = shown[Math.min(active, shown.length - 1)];
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    if (chosen) document.getElementById(`${id}-${chosen.key}`)?.scrollIntoView({ block: "nearest" });
  }, [chosen, id]);
  const title = items[moving]?.title ?? "";

  return createPortal(
    <div className="modal-backdrop">
      <div
        className="delete-dialog move-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault();
            onCancel();
          } else if (event.key === "Tab") {
            // Keeps the keyboard inside the dialog.
            const stops = [...event.currentTarget.querySelectorAll<HTMLElement>("input, button")];
            const at = stops.indexOf(document.activeElement as HTMLElement);
            stops[(at + (event.shiftKey ? -1 : 1) + stops.length) % stops.length].focus();
            event.preventDefault();
          }
        }}
      >
        <h2 id={`${id}-title`} className="delete-dialog__title">
          Move to…
        </h2>
        <p className="delete-dialog__text">{`Choose where "${title}" goes.`}</p>
        <input
          className="move-dialog__search"
          type="text"
          autoFocus
          role="combobox"
          aria-label="Search folders"
          aria-expanded="true"
          aria-controls={`${id}-list`}
          aria-autocomplete="list"
          aria-activedescendant={chosen ? `${id}-${chosen.key}` : undefined}
          placeholder="Search folders..."
          value={text}
          onChange={(event) => {
            setText(event.target.value);
            setActive(0);
          }}
          onKeyDown={(event) => {
            const last = shown.length - 1;
            if (event.key === "ArrowDown") setActive((at) => Math.min(at + 1, last));
            else if (event.key === "ArrowUp") setActive((at) => Math.max(at - 1, 0));
            else if (event.key === "Home" && event.ctrlKey) setActive(0);
            else if (event.key === "End" && event.ctrlKey) setActive(last);
            else if (event.key === "Enter" && chosen) onMove(chosen.key);
            else return;
            event.preventDefault();
          }}
        />
        <ul ref={list} id={`${id}-list`} className="move-dialog__list" role="listbox" aria-label="Folders">
          {shown.map((choice, at) => (
            <li
              key={choice.key}
              id={`${id}-${choice.key}`}
              role="option"
              aria-selected={choice === chosen}
              className={choice === chosen ? "move-dialog__choice move-dialog__choice--active" : "move-dialog__choice"}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => {
                setActive(at);
                onMove(choice.key);
              }}
            >
              <span className="move-dialog__title">{choice.title}</span>
              {choice.path && <span className="move-dialog__path">{choice.path}</span>}
            </li>
          ))}
        </ul>
        {shown.length === 0 && <p className="move-dialog__more">No folder matches.</p>}
        {matches.length > shown.length && <p className="move-dialog__more">{`${matches.length - shown.length} more: type to narrow the list.`}</p>}
        <div className="delete-dialog__buttons">
          <button type="button" className="delete-dialog__cancel" onClick={onCancel}>
            Cancel
          </button>
          <button
            type="button"
            className="move-dialog__move"
            disabled={!chosen || offlineGate.offline}
            title={offlineGate.actionProps.title}
            aria-describedby={offlineGate.actionProps["aria-describedby"]}
            onClick={() => chosen && onMove(chosen.key)}
          >
            Move
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
