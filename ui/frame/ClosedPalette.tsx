// The closed switcher as it stays in the page: drawn by the switcher itself when closed, and in
// its place before its script is in.
import { Icon } from "../base/Icon";

export function ClosedPalette() {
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
