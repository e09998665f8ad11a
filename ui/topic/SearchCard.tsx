import { memo } from "react";
import type { SearchArticle } from "../api/records";
import { Icon } from "../base/Icon";
import { hostLabel } from "./hostLabel";
import { searchFooterText, type SearchBlock } from "./searchBlocks";
import { ServiceText } from "./ServiceText";
import { SiteIcon } from "./SiteIcon";

function articleLabel(article: SearchArticle): string {
  const host = hostLabel(article.url ?? "");
  return host !== "" ? host : (article.source ?? "");
}

const FOOTER_ICONS: Record<SearchBlock["status"], { name: "check_circle" | "progress_activity"; className: string }> = {
  done: { name: "check_circle", className: "search-card__done-icon" },
  crawling: { name: "progress_activity", className: "spin" },
  found: { name: "progress_activity", className: "spin search-card__amber" },
  searching: { name: "progress_activity", className: "spin search-card__grey" },
};

interface SearchCardProps {
  block: SearchBlock;
  index: number;
  onToggle: (index: number) => void;
}

/**
 * One web search of the agent: a header that folds the card, the query, the articles and a footer.
 * Drawn again only when its block changes (blocks are replaced whole).
 */
export const SearchCard = memo(function SearchCard({ block, index, onToggle }: SearchCardProps) {
  const footerIcon = FOOTER_ICONS[block.status];
  return (
    <div className="search-card">
      <button type="button" className="search-card__header" aria-expanded={block.expanded} onClick={() => onToggle(index)}>
        <Icon name="travel_explore" size={16} />
        <span className="search-card__heading">Searched the web</span>
        {block.articles.length > 0 && <span className="search-card__count">{block.articles.length} results</span>}
        <Icon name={block.expanded ? "expand_less" : "expand_more"} size={18} className="search-card__fold" />
      </button>
      {block.expanded && (
        <div className="search-card__body">
          <div className="search-card__query">
            <Icon name="search" size={14} />
            <div className="search-card__query-text">
              <ServiceText text={block.query} />
            </div>
          </div>
          {block.articles.map((article, index) => {
            const label = articleLabel(article);
            const state = block.articleStatuses[article.url];
            return (
              <div className="search-card__article" key={index}>
                <SiteIcon domain={hostLabel(article.url ?? "")} size={16} />
                <div className="search-card__article-title">
                  <ServiceText text={article.title ? article.title : label} />
                </div>
                <div className="search-card__article-label">
                  <ServiceText text={label} />
                </div>
                {state === "loading" && <Icon name="progress_activity" size={14} className="spin search-card__grey" />}
                {state === "done" && <span aria-label="read">✅</span>}
              </div>
            );
          })}
          <div className="search-card__footer">
            <Icon name={footerIcon.name} size={14} className={footerIcon.className} />
            {searchFooterText(block)}
          </div>
        </div>
      )}
    </div>
  );
});
