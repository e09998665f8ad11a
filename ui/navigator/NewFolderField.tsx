import { Icon } from "../base/Icon";

interface NewFolderFieldProps {
  value: string;
  onChange: (value: string) => void;
  onEnter: () => void;
  onEscape: () => void;
  onBlur: () => void;
  /** Left indentation in pixels. */
  indent?: number;
}

/**
 * A new-folder name field. Its key presses stop at the document's root, before the tree's own
 * keyboard handling (type-ahead search, arrows, rename key) can see them.
 */
export function NewFolderField({ value, onChange, onEnter, onEscape, onBlur, indent }: NewFolderFieldProps) {
  return (
    <div className="new-folder" style={indent === undefined ? undefined : { paddingLeft: `${indent}px` }} data-subfolder-field="">
      <Icon name="folder" size={18} className="new-folder__icon" />
      <input
        className="new-folder__input"
        type="text"
        autoFocus
        placeholder="Folder Name..."
        aria-label="Folder Name"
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
  );
}
