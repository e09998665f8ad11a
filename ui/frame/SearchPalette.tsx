import { Icon } from "../base/Icon";

/** The topic search palette. Nothing opens it yet: it stays hidden and takes no input. */
export function SearchPalette() {
  return (
    <div className="search-palette" hidden aria-hidden="true" inert>
      <div className="search-palette__box">
        <Icon name="search" size={20} />
        <input className="search-palette__input" placeholder="Search topics, sources, or insights..." tabIndex={-1} readOnly />
        <span className="search-palette__badge">ESC</span>
      </div>
    </div>
  );
}
