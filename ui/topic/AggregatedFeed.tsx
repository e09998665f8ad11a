import { memo, startTransition, useEffect, useMemo, useState } from "react";
import type { FeedItem } from "../api/records";
import { feedItemKeys, groupFeed } from "./feedGroups";
import { FeedItemRow } from "./FeedItemRow";
import { SectionCaption } from "./SectionCaption";
import { SiteIcon } from "./SiteIcon";

/** Rows drawn at once: more than the tallest screen shows. */
export const FIRST_ROWS = 40;
/** Rows added per step while the rest of a long feed is drawn, after the first paint. */
const MORE_ROWS = 200;

/** Runs `work` once the page is idle (soon after the next paint); returns its cancellation. */
function whenIdle(work: () => void): () => void {
  if (typeof requestIdleCallback === "function") {
    const handle = requestIdleCallback(work, { timeout: 100 });
    return () => cancelIdleCallback(handle);
  }
  const handle = setTimeout(work, 0);
  return () => clearTimeout(handle);
}

/** The topic's news grouped by source site, with filter chips when there are two or more groups. */
export const AggregatedFeed = memo(function AggregatedFeed({ items }: { items: FeedItem[] }) {
  const [selected, setSelected] = useState<string | null>(null);
  // A long feed is drawn a screenful first and then in steps, so that neither the page nor a
  // filter chip waits for thousands of rows. A refreshed feed keeps the rows already drawn.
  const [limit, setLimit] = useState(FIRST_ROWS);
  const groups = useMemo(() => groupFeed(items), [items]);
  const selectedGroup = selected === null ? undefined : groups.find((group) => group.key === selected);
  const shown = selectedGroup ? selectedGroup.items : items;
  const keys = useMemo(() => feedItemKeys(shown), [shown]);
  const drawn = limit >= shown.length ? shown : shown.slice(0, limit);

  useEffect(() => {
    if (limit >= shown.length) return;
    return whenIdle(() => startTransition(() => setLimit((rows) => rows + MORE_ROWS)));
  }, [limit, shown.length]);

  const select = (key: string | null) => {
    setSelected(key);
    // Another list starts again from its first screenful.
    if (key !== (selectedGroup?.key ?? null)) setLimit(FIRST_ROWS);
  };

  return (
    <section className="topic-section" aria-labelledby="feed-caption">
      <SectionCaption id="feed-caption" icon="feed">
        Aggregated Feed
      </SectionCaption>
      {groups.length >= 2 && (
        <div className="feed-chips" role="group" aria-label="Filter by source">
          <button
            type="button"
            className={`feed-chip${selectedGroup ? "" : " feed-chip--selected"}`}
            aria-pressed={!selectedGroup}
            onClick={() => select(null)}
          >
            All <span className="feed-chip__count">{items.length}</span>
          </button>
          {groups.map((group) => {
            const isSelected = group === selectedGroup;
            return (
              <button
                type="button"
                key={group.key}
                className={`feed-chip${isSelected ? " feed-chip--selected" : ""}`}
                aria-pressed={isSelected}
                onClick={() => select(isSelected ? null : group.key)}
              >
                <SiteIcon domain={group.key} size={12} />
                <span className="feed-chip__label">{group.key}</span>
                <span className="feed-chip__count">{group.items.length}</span>
              </button>
            );
          })}
        </div>
      )}
      <div className="feed-list">
        {drawn.map((item, index) => (
          <FeedItemRow key={keys[index]} item={item} />
        ))}
      </div>
    </section>
  );
});
