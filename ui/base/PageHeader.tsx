import { Fragment, type ReactNode } from "react";
import { Icon } from "./Icon";
import { usePageRouter } from "./pageRouter";

export interface PageHeaderProps {
  onMenuClick?: () => void;
  /** Extra classes: "page-header--no-rule" removes the rule under the header, "page-header--grey-rule" greys it. */
  className?: string;
  showBreadcrumbs?: boolean;
  showShare?: boolean;
  breadcrumbs?: string[];
  /** Drawn in the share button's place (a page's share menu); a plain button when absent. */
  share?: ReactNode;
  /** Makes the star a toggle (watching the page's topic); without it the star has no action. */
  star?: StarToggle;
}

export interface StarToggle {
  pressed: boolean;
  disabled?: boolean;
  onToggle: () => void;
}

export function PageHeader({
  onMenuClick,
  className = "",
  showBreadcrumbs = true,
  showShare = true,
  breadcrumbs = [],
  share,
  star,
}: PageHeaderProps) {
  const router = usePageRouter();
  const current = breadcrumbs.length > 0 ? breadcrumbs[breadcrumbs.length - 1] : null;
  return (
    <header className={className ? `page-header ${className}` : "page-header"}>
      {showBreadcrumbs && current !== null && <div className="page-header__title">{current}</div>}
      <button type="button" className="icon-button page-header__menu" aria-label="Menu" onClick={onMenuClick}>
        <Icon name="menu" size={20} />
      </button>
      {showBreadcrumbs ? (
        <nav className="breadcrumbs" aria-label="Breadcrumb">
          {breadcrumbs.map((crumb, index) => (
            <Fragment key={index}>
              {index > 0 && <Icon name="chevron_right" size={14} className="breadcrumbs__separator" />}
              <div
                className={index === breadcrumbs.length - 1 ? "breadcrumbs__current" : "breadcrumbs__item"}
                title={crumb}
              >
                {crumb}
              </div>
            </Fragment>
          ))}
        </nav>
      ) : (
        <div className="breadcrumbs" />
      )}
      <div className="page-header__actions">
        {showShare && (
          <>
            {share ?? (
              <button type="button" className="icon-button" aria-label="Share">
                <Icon name="share" size={20} />
              </button>
            )}
            {star ? (
              <button
                type="button"
                className={star.pressed ? "icon-button star-toggle star-toggle--on" : "icon-button star-toggle"}
                aria-label="Watch this topic"
                aria-pressed={star.pressed}
                title={star.pressed ? "Stop watching" : "Watch this topic"}
                disabled={star.disabled && !star.pressed}
                onClick={star.onToggle}
              >
                <Icon name="star" size={20} />
              </button>
            ) : (
              <button type="button" className="icon-button" aria-label="Star">
                <Icon name="star" size={20} />
              </button>
            )}
          </>
        )}
        <button
          type="button"
          className="icon-button"
          title="Help Center"
          aria-label="Help Center"
          onClick={() => router.push("/help")}
        >
          <Icon name="help" size={20} />
        </button>
      </div>
    </header>
  );
}
