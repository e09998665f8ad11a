import { useId } from "react";
import { Icon } from "../base/Icon";

interface NewFolderFieldProps {
  value: string;
  onChange: (value: string) => void;
  onEnter: () => void;
  onEscape: () => void;
  onBlur: () => void;
  /** Why the last creation failed, shown under the field. */
  error?: string | null;
  /** Left indentation in pixels. */
  indent?: number;
}

/**
 * A new-folder name field. Its key presses stop at the document's root, before the tree's own
 * keyboard handling (type-ahead search, arrows, rename key) can see them.
 */
export function NewFolderField({ value, onChange, onEnter, onEscape, onBlur, error, indent }: NewFolderFieldProps) {
  const errorId = useId();
  return (
    <div className="new-folder" style={indent === undefined ? undefined : { paddingLeft: `${indent}px` }} data-subfolder-field="">
      <div className="new-folder__row">
        <Icon name="folder" size={18} className="new-folder__icon" />
        <input
          className="new-folder__input"
          type="text"
          autoFocus
          placeholder="Folder Name..."
          aria-label="Folder Name"
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? errorId : undefined}
          value={value}
          onChange={(event) => onChange(event.target.value)}
          onKeyDownCapture={(event) => {
            event.stopPropagation();
            if (event.key === "Enter") {
              event.preventDefault();
              onEnter();
            } else if (event.key === "Escape") {
              event.preventDefault();
              onEscape();
            }
          }}
          onClick={(event) => event.stopPropagation()}
          onBlur={onBlur}
        />
      </div>
      <p id={errorId} className="new-folder__error" role="alert">
        {error}
      </p>
    </div>
  );
}
