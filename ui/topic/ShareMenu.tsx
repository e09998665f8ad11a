import { useEffect, useId, useRef, useState } from "react";
import type { Topic } from "../api/records";
import { Icon } from "../base/Icon";
import { onMenuKeyDown } from "../base/menuKeys";
import { copyText } from "../base/exportText";
import { saveTextFile } from "../shell/desktopShell";
import { topicFileName, topicMarkdown } from "./topicExport";

/** How long a note about the last action stays. */
const NOTE_MS = 4000;

/** The header's share button: a menu to copy the topic as Markdown or to save it as a file. */
export function ShareMenu({ topic }: { topic: Topic }) {
  const [open, setOpen] = useState(false);
  const [note, setNote] = useState("");
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const menuId = useId();

  useEffect(() => {
    if (!open) return;
    menu.current?.querySelector<HTMLElement>("[role=menuitem]")?.focus();
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!menu.current?.contains(target) && !button.current?.contains(target)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPointer);
    return () => document.removeEventListener("pointerdown", onPointer);
  }, [open]);

  useEffect(() => {
    if (!note) return;
    const timer = setTimeout(() => setNote(""), NOTE_MS);
    return () => clearTimeout(timer);
  }, [note]);

  const close = () => {
    setOpen(false);
    button.current?.focus();
  };

  const copy = async () => {
    close();
    try {
      await copyText(topicMarkdown(topic));
      setNote("Copied as Markdown");
    } catch (error) {
      console.error("Failed to copy the topic:", error);
      setNote("Could not copy the topic");
    }
  };

  const save = async () => {
    close();
    try {
      const path = await saveTextFile(topicFileName(topic), topicMarkdown(topic), "text/markdown");
      if (path && path !== "download") setNote(`Saved to ${path}`);
    } catch (error) {
      console.error("Failed to save the topic:", error);
      setNote("Could not save the topic");
    }
  };

  return (
    <div className="share-menu">
      <button
        ref={button}
        type="button"
        className="icon-button"
        aria-label="Share"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((value) => !value)}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown" && !open) {
            event.preventDefault();
            setOpen(true);
          }
        }}
      >
        <Icon name="share" size={20} />
      </button>
      {open && (
        <div
          ref={menu}
          id={menuId}
          className="share-menu__list"
          role="menu"
          aria-label="Share"
          onKeyDown={(event) => onMenuKeyDown(event, { close: (how) => (how === "escape" ? close() : setOpen(false)) })}
        >
          <button type="button" role="menuitem" className="share-menu__entry" onClick={copy}>
            <Icon name="content_copy" size={16} />
            <div>Copy as Markdown</div>
          </button>
          <button type="button" role="menuitem" className="share-menu__entry" onClick={save}>
            <Icon name="save" size={16} />
            <div>Save as Markdown…</div>
          </button>
        </div>
      )}
      <div className="share-menu__note" role="status">
        {note}
      </div>
    </div>
  );
}
