import "./sidebar.css";
import "./sidebarSearch.css";
import { type CSSProperties, useEffect, useState } from "react";
import { Link } from "react-router";
import { useAlerts } from "../alerts/AlertsProvider";
import { Icon } from "../base/Icon";
import { usePageRouter } from "../base/pageRouter";
import { openSearchPalette, publishPlaces } from "../base/searchCatalog";
import { useAuth } from "../session/AuthProvider";
import { isDesktopShell as runsInDesktopShell } from "../shell/desktopShell";
import { LibrarySection } from "./LibrarySection";
import { libraryPlaces } from "./libraryPlaces";
import { NAV_ENTRIES } from "./navEntries";
import { ROW_HEIGHT } from "./treeRows";
import { countText } from "./unreadSums";
import { useLibrary } from "./useLibrary";
import { UserArea } from "./UserArea";

/** The Library's row height, which the tree places its rows by, for the style sheet. */
const ROW_HEIGHT_STYLE = { "--row-height": `${ROW_HEIGHT}px` } as CSSProperties;

export interface SidebarProps {
  /** On a narrow window the sidebar is an overlay, shown while this is true. */
  isOpen?: boolean;
  /** Hides the overlay. */
  onClose?: () => void;
}

/** The left column beside every page: header, navigation, the Library, "Download App" and the user area. */
export function Sidebar({ isOpen = false, onClose }: SidebarProps) {
  const { isLoggedIn } = useAuth();
  const router = usePageRouter();
  const library = useLibrary();
  const alerts = useAlerts();
  const [isCollapsed, setCollapsed] = useState(false);
  // Read once the sidebar is shown: prerendered documents have no window.
  const [isDesktopShell, setDesktopShell] = useState(false);
  useEffect(() => setDesktopShell(runsInDesktopShell()), []);
  // The search palette searches the tree as last fetched.
  useEffect(() => publishPlaces(() => libraryPlaces(library.items)), [library.items]);

  const classes = ["sidebar"];
  if (isOpen) classes.push("sidebar--open");
  if (isCollapsed) classes.push("sidebar--collapsed");
  const onDownload = router.isReady && router.route === "/download";

  return (
    <aside className={classes.join(" ")} aria-label="Sidebar" style={ROW_HEIGHT_STYLE}>
      <div className="sidebar__header">
        {!isCollapsed && (
          <>
            <img src="/logo-v5.png" alt="Kestrane Logo" width={40} height={40} />
            <div className="sidebar__name">Kestrane</div>
          </>
        )}
        <button
          type="button"
          className="icon-button sidebar__toggle"
          aria-label={isCollapsed ? "Expand sidebar" : "Collapse sidebar"}
          aria-pressed={isCollapsed}
          onClick={() => setCollapsed((value) => !value)}
        >
          <Icon name="vertical_split" size={20} />
        </button>
        <button type="button" className="icon-button sidebar__close" aria-label="Close" onClick={onClose}>
          <Icon name="close" size={20} />
        </button>
      </div>
      <div className="sidebar__middle thin-scroll" data-scroll-area="">
        <button
          type="button"
          className="sidebar__entry sidebar__search"
          title="Search (Ctrl+K)"
          aria-keyshortcuts="Control+K"
          onClick={openSearchPalette}
        >
          <Icon name="search" size={18} />
          {isCollapsed ? <div className="visually-hidden">Search</div> : <div>Search</div>}
          {!isCollapsed && (
            <kbd className="sidebar__search-keys" aria-hidden="true">
              Ctrl K
            </kbd>
          )}
        </button>
        <nav className="sidebar__nav" aria-label="Main">
          {NAV_ENTRIES.filter((entry) => !entry.requiresAuth || isLoggedIn).map((entry) =>
            entry.href ? (
              <Link key={entry.title} className="sidebar__entry" to={entry.href} title={entry.title} onClick={onClose}>
                <Icon name={entry.icon} size={18} />
                {!isCollapsed && <span>{entry.title}</span>}
                {entry.id === "alerts" && alerts.total > 0 && (
                  <span className={isCollapsed ? "sidebar__count sidebar__count--rail" : "sidebar__count"}>
                    {countText(alerts.total)}
                    <span className="visually-hidden"> new</span>
                  </span>
                )}
              </Link>
            ) : (
              <button key={entry.title} type="button" className="sidebar__entry" title={entry.title}>
                <Icon name={entry.icon} size={18} />
                {!isCollapsed && <span>{entry.title}</span>}
              </button>
            ),
          )}
        </nav>
        <LibrarySection library={library} isCollapsed={isCollapsed} />
      </div>
      {!isDesktopShell && (
        <Link
          className={onDownload ? "sidebar__entry sidebar__download sidebar__download--current" : "sidebar__entry sidebar__download"}
          to="/download"
          title="Download App"
          onClick={onClose}
        >
          <Icon name="download" size={20} />
          {!isCollapsed && <span>Download App</span>}
        </Link>
      )}
      <UserArea isCollapsed={isCollapsed} />
    </aside>
  );
}
