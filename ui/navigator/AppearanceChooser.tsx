import { useEffect, useId, useRef, useState, type FocusEvent, type KeyboardEvent } from "react";
import { Icon } from "../base/Icon";
import { useAppearance } from "../session/AppearanceProvider";
import { APPEARANCE_LABELS, APPEARANCES } from "../session/appearance";

/** "Appearance": System, Light or Dark, as a radio group that the button shows and hides. */
export function AppearanceChooser({ isCollapsed }: { isCollapsed: boolean }) {
  const { appearance, choose } = useAppearance();
  const [open, setOpen] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const choices = useRef<HTMLFieldSetElement>(null);
  const id = useId();

  useEffect(() => {
    if (open) choices.current?.querySelector<HTMLInputElement>("input:checked")?.focus();
  }, [open]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !open) return;
    event.stopPropagation();
    setOpen(false);
    button.current?.focus();
  };
  // Leaving the group by Tab or a click elsewhere closes it.
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (open && !event.currentTarget.contains(event.relatedTarget as Node | null)) setOpen(false);
  };

  return (
    <div className="appearance" onKeyDown={onKeyDown} onBlur={onBlur}>
      <button
        ref={button}
        type="button"
        className="sidebar__entry"
        title="Appearance"
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        onClick={() => setOpen((was) => !was)}
      >
        <Icon name="contrast" size={20} />
        {isCollapsed ? <span className="visually-hidden">Appearance</span> : <span>Appearance</span>}
      </button>
      {open && (
        <fieldset ref={choices} id={id} className="appearance__choices">
          <legend className="visually-hidden">Appearance</legend>
          {APPEARANCES.map((value) => (
            <label key={value} className="appearance__choice">
              <input type="radio" name={`${id}-scheme`} value={value} checked={appearance === value} onChange={() => setProblem(choose(value))} />
              {APPEARANCE_LABELS[value]}
            </label>
          ))}
          {problem && (
            <p role="alert" className="appearance__problem">
              {problem}
            </p>
          )}
        </fieldset>
      )}
    </div>
  );
}
