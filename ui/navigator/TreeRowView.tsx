import { memo, type DragEvent, type MouseEvent } from "react";
import { INDENT } from "./indent";
import { countText } from "./unreadSums";

const STRONG_TITLES = new Set(["Stocks", "Macro"]);

/** What a row does with a press or a drag; one stable object for every row. */
export interface RowHandlers {
  onClick: (key: string, event: MouseEvent) => void;
  onMenuButton: (key: string, button: HTMLElement) => void;
  onDragStart: (key: string, event: DragEvent) => void;
}

export interface TreeRowViewProps {
  rowKey: string;
  title: string;
  isFolder: boolean;
  depth: number;
  posinset: number;
  setsize: number;
  top: number;
  isExpanded: boolean;
  isSelected: boolean;
  isFocused: boolean;
  /** Takes the Tab key's stop (the focused row, or the first row when none is). */
  isTabStop: boolean;
  isActive: boolean;
  isMenuOpen: boolean;
  isDropTarget: boolean;
  /** New items of watched topics in this row (and under it while it is closed); 0 draws nothing. */
  unread: number;
  handlers: RowHandlers;
}

/** A cut-off title shows its full text on hover. */
function showFullTitle(event: MouseEvent<HTMLSpanElement>) {
  const title = event.currentTarget;
  title.title = title.scrollWidth > title.clientWidth ? (title.textContent ?? "") : "";
}

/** One row of the Library tree; drawn again only when one of its own values changes. */
export const TreeRowView = memo(function TreeRowView(props: TreeRowViewProps) {
  const { rowKey, title, isFolder, handlers } = props;
  const classes = ["library-row"];
  if (isFolder) classes.push(props.isExpanded ? "library-row--folder library-row--open" : "library-row--folder");
  if (props.isActive) classes.push("library-row--active");
  if (props.isSelected) classes.push("library-row--selected");
  if (props.isDropTarget) classes.push("library-row--drop-target");
  if (props.isMenuOpen) classes.push("library-row--menu-open");
  const titleId = `library-title-${rowKey}`;
  const countId = `library-count-${rowKey}`;
  return (
    <div
      role="treeitem"
      className={classes.join(" ")}
      style={{ top: `${props.top}px`, paddingLeft: `${(props.depth + 1) * INDENT}px` }}
      data-key={rowKey}
      data-focused={props.isFocused ? "true" : undefined}
      aria-labelledby={props.unread > 0 ? `${titleId} ${countId}` : titleId}
      aria-level={props.depth + 1}
      aria-posinset={props.posinset}
      aria-setsize={props.setsize}
      aria-expanded={isFolder ? props.isExpanded : undefined}
      aria-selected={props.isSelected}
      aria-current={props.isActive ? "page" : undefined}
      tabIndex={props.isTabStop ? 0 : -1}
      draggable
      onClick={(event) => handlers.onClick(rowKey, event)}
      onDragStart={(event) => handlers.onDragStart(rowKey, event)}
    >
      {/* The row's press target for pointers and the desktop window's accessibility tree; the keyboard focus stays on the row.
          The chevron (or the space where a topic has none) and the menu's icon are drawn by the style sheet: a row is four elements. */}
      <button type="button" className="library-row__button" tabIndex={-1}>
        <span id={titleId} className={STRONG_TITLES.has(title) ? "library-row__title library-row__title--strong" : "library-row__title"} onMouseEnter={showFullTitle}>
          {title}
        </span>
      </button>
      {props.unread > 0 && (
        <span id={countId} className="library-row__count">
          {countText(props.unread)}
          <span className="visually-hidden"> new</span>
        </span>
      )}
      <button
        type="button"
        className="library-row__more icon-button"
        title="More actions"
        aria-label="More actions"
        aria-haspopup="menu"
        aria-expanded={props.isMenuOpen}
        tabIndex={props.isFocused ? 0 : -1}
        data-row-menu-toggle=""
        draggable={false}
        onClick={(event) => {
          event.stopPropagation();
          handlers.onMenuButton(rowKey, event.currentTarget);
        }}
      />
    </div>
  );
});
