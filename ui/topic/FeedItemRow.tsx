import { memo, useId, useState } from "react";
import type { FeedItem } from "../api/records";
import { Icon } from "../base/Icon";
import { linkTarget, sameFeedItem, sourceLabel } from "./feedGroups";
import { sameOthers } from "./feedStories";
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
  /** The same story as told by other sites, shown under this row on demand. */
  others?: readonly FeedItem[];
}

/** The other sites' items of a row's story: "+N sites", which opens the list of them. */
function StoryRetellings({ others }: { others: readonly FeedItem[] }) {
  const [open, setOpen] = useState(false);
  const listId = useId();
  const sites = new Set(others.flatMap((item) => (Array.isArray(item.sources) ? item.sources.map(sourceLabel) : [text(item.source)])));
  const count = Math.max(1, sites.size);
  return (
    <div className="feed-item__story">
      <button
        type="button"
        className="feed-item__more"
        tabIndex={-1}
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        onClick={() => setOpen((value) => !value)}
      >
        <Icon name={open ? "expand_less" : "expand_more"} size={16} />+{count} {count === 1 ? "site" : "sites"}
      </button>
      {open && (
        <ul id={listId} className="feed-item__retellings" aria-label="The same story from other sites">
          {others.map((other, index) => {
            const url = linkTarget(Array.isArray(other.sources) ? other.sources[0]?.url : undefined);
            const site = Array.isArray(other.sources) && other.sources.length > 0 ? sourceLabel(other.sources[0]) : text(other.source);
            return (
              <li key={index}>
                <span className="feed-item__retelling-site">{breakable(site)}</span>
                {url ? (
                  <a href={url} target="_blank" rel="noopener noreferrer" tabIndex={-1}>
                    {breakable(text(other.title))}
                  </a>
                ) : (
                  <span>{breakable(text(other.title))}</span>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

/** Described by the feed's keyboard help. */
export const FEED_KEYS_HELP = "feed-keys-help";

/** One news item: time, title (linked to its first source), two lines of summary, sources and tags. */
export const FeedItemRow = memo(
  function FeedItemRow({ item, rowKey, hidden = false, others }: FeedItemRowProps) {
    // Showing or hiding a row changes its attribute only; its content is not drawn again.
    return (
      <article className="feed-item" hidden={hidden} data-key={rowKey} aria-describedby={FEED_KEYS_HELP}>
        <FeedItemContent item={item} others={others} />
      </article>
    );
  },
  (before, after) =>
    before.hidden === after.hidden && before.rowKey === after.rowKey && sameFeedItem(before.item, after.item) && sameOthers(before.others, after.others),
);

// The links are no Tab stops: the row is the feed's one stop, and the arrow keys reach its links.
// Each service text here is alone in its element, which the style sheet isolates (no <bdi> per
// text: a long feed draws many rows).
const FeedItemContent = memo(
  function FeedItemContent({ item, others }: { item: FeedItem; others?: readonly FeedItem[] }) {
    const sources = Array.isArray(item.sources) ? item.sources : [];
    const tags = Array.isArray(item.tags) ? item.tags : [];
    const firstUrl = linkTarget(sources[0]?.url);
    return (
      <>
        <div className="feed-item__time">
          {breakable(text(item.time))}
          {/* Shown while the row is marked new (its data-new attribute, set by the feed). */}
          <span className="feed-item__new">New</span>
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
          {others && others.length > 0 && <StoryRetellings others={others} />}
        </div>
      </>
    );
  },
  // A refreshed topic brings new records: a row whose item reads the same is not drawn again.
  (before, after) => sameFeedItem(before.item, after.item) && sameOthers(before.others, after.others),
);
