import { memo } from "react";
import type { FeedItem } from "../api/records";
import { Icon } from "../base/Icon";
import { linkTarget, sameFeedItem, sourceLabel } from "./feedGroups";
import { breakable } from "./ServiceText";
import { SiteIcon } from "./SiteIcon";
import { TagChip } from "../base/TagChip";

/** A member's value as text to show: absent and null show nothing. */
const text = (value: unknown) => (value === undefined || value === null ? "" : String(value));

interface FeedItemRowProps {
  item: FeedItem;
  /** The row's key in the list, by which the keyboard finds it again. */
  rowKey?: string;
  /** Filtered out: kept in the document, but not shown. */
  hidden?: boolean;
}

/** Described by the feed's keyboard help. */
export const FEED_KEYS_HELP = "feed-keys-help";

/** One news item: time, title (linked to its first source), two lines of summary, sources and tags. */
export const FeedItemRow = memo(
  function FeedItemRow({ item, rowKey, hidden = false }: FeedItemRowProps) {
    // Showing or hiding a row changes its attribute only; its content is not drawn again.
    return (
      <article className="feed-item" hidden={hidden} data-key={rowKey} aria-describedby={FEED_KEYS_HELP}>
        <FeedItemContent item={item} />
      </article>
    );
  },
  (before, after) => before.hidden === after.hidden && before.rowKey === after.rowKey && sameFeedItem(before.item, after.item),
);

// The links are no Tab stops: the row is the feed's one stop, and the arrow keys reach its links.
// Each service text here is alone in its element, which the style sheet isolates (no <bdi> per
// text: a long feed draws many rows).
const FeedItemContent = memo(
  function FeedItemContent({ item }: { item: FeedItem }) {
    const sources = Array.isArray(item.sources) ? item.sources : [];
    const tags = Array.isArray(item.tags) ? item.tags : [];
    const firstUrl = linkTarget(sources[0]?.url);
    return (
      <>
        <div className="feed-item__time">
          {breakable(text(item.time))}
        </div>
        <div className="feed-item__body">
          <h3 className="feed-item__title">
            {firstUrl ? (
              <a href={firstUrl} target="_blank" rel="noopener noreferrer" tabIndex={-1}>
                {breakable(text(item.title))}
              </a>
            ) : (
              breakable(text(item.title))
            )}
          </h3>
          <p className="feed-item__summary">
            {breakable(text(item.summary))}
          </p>
          <div className="feed-item__meta">
            {sources.length > 0 ? (
              sources.map((source, index) => {
                const label = sourceLabel(source);
                const url = linkTarget(source?.url);
                const content = (
                  <>
                    <SiteIcon domain={label} size={12} />
                    {breakable(text(label))}
                  </>
                );
                return url ? (
                  <a key={index} className="feed-item__source" href={url} target="_blank" rel="noopener noreferrer" tabIndex={-1}>
                    {content}
                  </a>
                ) : (
                  <div key={index} className="feed-item__source">
                    {content}
                  </div>
                );
              })
            ) : (
              <div className="feed-item__source">
                <Icon name="link" size={12} />
                {breakable(text(item.source))}
              </div>
            )}
            {tags.length > 0 && (
              <>
                <span aria-hidden="true">•</span>
                {tags.map((tag, index) => (
                  <TagChip key={index} color={tag.color}>
                    {breakable(typeof tag.label === "string" ? tag.label : String(tag.label ?? ""))}
                  </TagChip>
                ))}
              </>
            )}
          </div>
        </div>
      </>
    );
  },
  // A refreshed topic brings new records: a row whose item reads the same is not drawn again.
  (before, after) => sameFeedItem(before.item, after.item),
);
