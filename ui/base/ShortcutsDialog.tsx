import { Fragment, useRef } from "react";
import { createPortal } from "react-dom";
import { Icon } from "./Icon";
import { SHORTCUT_GROUPS, setSingleKeyShortcuts, useSingleKeyShortcuts } from "./shortcuts";
import { useModal } from "./useModal";
import "./shortcuts.css";

/** Every keyboard shortcut of the application, with the switch for the single-character ones. */
export function ShortcutsDialog({ onClose }: { onClose: () => void }) {
  const dialog = useRef<HTMLDivElement>(null);
  const singleKeys = useSingleKeyShortcuts();
  useModal(dialog, true, onClose);
  return createPortal(
    <div className="shortcuts-backdrop" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={dialog} className="shortcuts-dialog" role="dialog" aria-modal="true" aria-labelledby="shortcuts-title">
        <div className="shortcuts-dialog__head">
          <h2 id="shortcuts-title" className="shortcuts-dialog__title">
            Keyboard shortcuts
          </h2>
          <button type="button" className="icon-button" aria-label="Close" onClick={onClose}>
            <Icon name="close" size={20} />
          </button>
        </div>
        <label className="shortcuts-dialog__setting">
          <input type="checkbox" checked={singleKeys} onChange={(event) => setSingleKeyShortcuts(event.target.checked)} />
          Single-key shortcuts in the feed (j, k, o, ?)
        </label>
        {SHORTCUT_GROUPS.map((group, groupIndex) => (
          <section key={group.title} className="shortcuts-dialog__group" aria-labelledby={`shortcuts-group-${groupIndex}`}>
            <h3 id={`shortcuts-group-${groupIndex}`} className="shortcuts-dialog__caption">
              {group.title}
            </h3>
            <dl className="shortcuts-dialog__list">
              {group.shortcuts.map((shortcut) => (
                <div
                  key={shortcut.keys.join("+") + shortcut.action}
                  className={shortcut.singleKey && !singleKeys ? "shortcuts-dialog__row shortcuts-dialog__row--off" : "shortcuts-dialog__row"}
                >
                  <dt>
                    {shortcut.keys.map((key, index) => (
                      <Fragment key={index}>
                        {index > 0 && " + "}
                        <kbd>{key}</kbd>
                      </Fragment>
                    ))}
                  </dt>
                  <dd>
                    {shortcut.action}
                    {shortcut.singleKey && !singleKeys ? " (off)" : ""}
                  </dd>
                </div>
              ))}
            </dl>
          </section>
        ))}
      </div>
    </div>,
    document.body,
  );
}
