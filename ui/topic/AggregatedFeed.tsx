import { memo, useMemo, useState } from "react";
import type { FeedItem } from "../api/records";
import { Icon } from "../base/Icon";
import { groupFeed } from "./feedGroups";
import { FeedItemRow } from "./FeedItemRow";
import { SiteIcon } from "./SiteIcon";

/** The topic's news grouped by source site, with filter chips when there are two or more groups. */
export const AggregatedFeed = memo(function AggregatedFeed({ items }: { items: FeedItem[] }) {
  const [selected, setSelected] = useState<string | null>(null);
  const groups = useMemo(() => groupFeed(items), [items]);
  const selectedGroup = selected === null ? undefined : groups.find((group) => group.key === selected);
  const shown = selectedGroup ? selectedGroup.items : items;
  return (
    <section className="topic-section" aria-labelledby="feed-caption">
      <h2 className="section-caption" id="feed-caption">
        <Icon name="feed" size={16} />
        Aggregated Feed
      </h2>
      {groups.length >= 2 && (
        <div className="feed-chips" role="group" aria-label="Filter by source">
          <button
            type="button"
            className={`feed-chip${selectedGroup ? "" : " feed-chip--selected"}`}
            aria-pressed={!selectedGroup}
            onClick={() => setSelected(null)}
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
                onClick={() => setSelected(isSelected ? null : group.key)}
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
        {shown.map((item, index) => (
          <FeedItemRow key={index} item={item} />
        ))}
      </div>
    </section>
  );
});
