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
          Single-key shortcuts in the feed (j, k, o, u, m, ?)
        </label>
        <div className="shortcuts-dialog__groups">
          {SHORTCUT_GROUPS.map((group, groupIndex) => (
            <section key={group.title} className="shortcuts-dialog__group" aria-labelledby={`shortcuts-group-${groupIndex}`}>
              <h3 id={`shortcuts-group-${groupIndex}`} className="shortcuts-dialog__caption">
                {group.title}
              </h3>
              <dl className="shortcuts-dialog__list">
                {group.shortcuts.map((shortcut) => (
                  <div key={shortcut.action} className="shortcuts-dialog__row">
                    <dt>
                      {shortcut.combos.map((combo, comboIndex) => {
                        const off = combo.singleKey && !singleKeys;
                        return (
                          <Fragment key={comboIndex}>
                            {comboIndex > 0 && <span className="shortcuts-dialog__or"> or </span>}
                            <span className={off ? "shortcuts-dialog__combo shortcuts-dialog__combo--off" : "shortcuts-dialog__combo"}>
                              {combo.keys.map((key, index) => (
                                <Fragment key={index}>
                                  {index > 0 && "+"}
                                  <kbd>{key}</kbd>
                                </Fragment>
                              ))}
                              {off && <span className="visually-hidden"> (off)</span>}
                            </span>
                          </Fragment>
                        );
                      })}
                    </dt>
                    <dd>{shortcut.action}</dd>
                  </div>
                ))}
              </dl>
            </section>
          ))}
        </div>
      </div>
    </div>,
    document.body,
  );
}
