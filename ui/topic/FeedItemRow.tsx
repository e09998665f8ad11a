import { memo } from "react";
import type { FeedItem } from "../api/records";
import { Icon } from "../base/Icon";
import { sameFeedItem, sourceLabel } from "./feedGroups";
import { SiteIcon } from "./SiteIcon";
import { TagChip } from "./TagChip";

/** One news item: time, title (linked to its first source), two lines of summary, sources and tags. */
export const FeedItemRow = memo(
  function FeedItemRow({ item }: { item: FeedItem }) {
    const sources = Array.isArray(item.sources) ? item.sources : [];
    const tags = Array.isArray(item.tags) ? item.tags : [];
    const firstUrl = sources[0]?.url;
    return (
      <article className="feed-item">
        <div className="feed-item__time">{item.time}</div>
        <div className="feed-item__body">
          <h3 className="feed-item__title">
            {firstUrl ? (
              <a href={firstUrl} target="_blank" rel="noopener noreferrer">
                {item.title}
              </a>
            ) : (
              item.title
            )}
          </h3>
          <p className="feed-item__summary">{item.summary}</p>
          <div className="feed-item__meta">
            {sources.length > 0 ? (
              sources.map((source, index) => {
                const label = sourceLabel(source);
                return (
                  <a key={index} className="feed-item__source" href={source.url} target="_blank" rel="noopener noreferrer">
                    <SiteIcon domain={label} size={12} />
                    {label}
                  </a>
                );
              })
            ) : (
              <div className="feed-item__source">
                <Icon name="link" size={12} />
                {item.source}
              </div>
            )}
            {tags.length > 0 && (
              <>
                <span aria-hidden="true">•</span>
                {tags.map((tag, index) => (
                  <TagChip key={index} tag={tag} />
                ))}
              </>
            )}
          </div>
        </div>
      </article>
    );
  },
  // A refreshed topic brings new records: a row whose item reads the same is not drawn again.
  (before, after) => sameFeedItem(before.item, after.item),
);
