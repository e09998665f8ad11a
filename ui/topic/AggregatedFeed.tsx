import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { FeedItem } from "../api/records";
import { type Chunk, planChunks } from "./feedChunks";
import { feedItemKeys, groupFeed, sameFeedItem } from "./feedGroups";
import { FeedItemRow } from "./FeedItemRow";
import { SectionCaption } from "./SectionCaption";
import { ServiceText } from "./ServiceText";
import { SiteIcon } from "./SiteIcon";
import { useFeedKeys } from "./useFeedKeys";

/** Rows drawn at once: more than the tallest screen shows. */
const FIRST_ROWS = 40;
/** Time one drawing step aims at, its layout included: well under a long task (50 ms). */
const STEP_MS = 24;

interface ChunkView extends Chunk {
  items: FeedItem[];
}

type Visible = ReadonlySet<FeedItem> | null;
const shows = (visible: Visible, item: FeedItem) => visible === null || visible.has(item);

/**
 * Runs `work` in a task of its own, after what is queued (input, and a frame when one is due);
 * returns its cancellation. Unlike a timer it is never clamped to a minimum delay.
 */
function inNextTask(work: () => void): () => void {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    work();
  };
  channel.port2.postMessage(null);
  return () => channel.port1.close();
}

/** A run of rows, drawn again only when one of its rows changes or is shown or hidden. */
const FeedChunk = memo(
  function FeedChunk({ chunk, visible }: { chunk: ChunkView; visible: Visible }) {
    return (
      <div className="feed-chunk">
        {chunk.items.map((item, index) => (
          <FeedItemRow key={chunk.keys[index]} item={item} hidden={!shows(visible, item)} />
        ))}
      </div>
    );
  },
  (before, after) => {
    const a = before.chunk;
    const b = after.chunk;
    if (a !== b) {
      if (a.items.length !== b.items.length) return false;
      for (let i = 0; i < a.items.length; i++) {
        if (a.keys[i] !== b.keys[i] || !sameFeedItem(a.items[i], b.items[i])) return false;
      }
    }
    if (before.visible !== after.visible) {
      for (let i = 0; i < b.items.length; i++) {
        if (shows(before.visible, a.items[i]) !== shows(after.visible, b.items[i])) return false;
      }
    }
    return true;
  },
);

/** How many chunks cover the first screenful. */
function firstCount(chunks: ChunkView[]): number {
  let count = 0;
  for (let rows = 0; count < chunks.length && rows < FIRST_ROWS; count++) rows += chunks[count].items.length;
  return count;
}

/** Chunks to draw of a refreshed list: up to the last one already drawn, new ones between included. */
function carriedCount(before: ChunkView[], count: number, after: ChunkView[]): number {
  const drawn = new Set(before.slice(0, count).map((chunk) => chunk.id));
  let last = -1;
  after.forEach((chunk, index) => {
    if (drawn.has(chunk.id)) last = index;
  });
  return Math.max(last + 1, firstCount(after));
}

/** The topic's news grouped by source site, with filter chips when there are two or more groups. */
export const AggregatedFeed = memo(function AggregatedFeed({ items }: { items: FeedItem[] }) {
  const [selected, setSelected] = useState<string | null>(null);
  const groups = useMemo(() => groupFeed(items), [items]);
  const selectedGroup = selected === null ? undefined : groups.find((group) => group.key === selected);
  // A filter hides the other rows rather than drawing another list: a press changes only the
  // rows that it shows or hides.
  const visible = useMemo<Visible>(() => (selectedGroup ? new Set(selectedGroup.items) : null), [selectedGroup]);

  // Every row is drawn, a screenful first and then in steps after the frames between them, each
  // step adding its own chunks only.
  const plan = useRef<Chunk[]>([]);
  const chunks = useMemo<ChunkView[]>(() => {
    plan.current = planChunks(feedItemKeys(items), plan.current);
    return plan.current.map((chunk) => ({ ...chunk, items: items.slice(chunk.start, chunk.start + chunk.keys.length) }));
  }, [items]);
  const [drawn, setDrawn] = useState(() => ({ chunks, count: firstCount(chunks) }));
  let count = drawn.count;
  if (drawn.chunks !== chunks) {
    count = carriedCount(drawn.chunks, drawn.count, chunks);
    setDrawn({ chunks, count });
  }

  // Chunks per step, paced by how long the last step took with its layout (done in the same task,
  // so that the frame after it has little left to do).
  const list = useRef<HTMLDivElement>(null);
  const keys = useFeedKeys(list);
  const pace = useRef({ perStep: 2, began: 0 });
  useLayoutEffect(() => {
    const { began, perStep } = pace.current;
    if (began === 0) return;
    void list.current?.offsetHeight;
    const took = Math.max(performance.now() - began, 1);
    pace.current = { perStep: Math.max(1, Math.min(40, Math.floor((perStep * STEP_MS) / took))), began: 0 };
  }, [count]);
  useEffect(() => {
    if (count >= chunks.length) return;
    return inNextTask(() => {
      pace.current.began = performance.now();
      setDrawn((now) => (now.chunks === chunks ? { chunks, count: Math.min(chunks.length, now.count + pace.current.perStep) } : now));
    });
  }, [count, chunks]);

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
                <span className="feed-chip__label">
                  <ServiceText text={group.key} />
                </span>
                <span className="feed-chip__count">{group.items.length}</span>
              </button>
            );
          })}
        </div>
      )}
      <div className="feed-list" ref={list} onKeyDown={keys.onKeyDown} onFocus={keys.onFocus}>
        {chunks.slice(0, count).map((chunk) => (
          <FeedChunk key={chunk.id} chunk={chunk} visible={visible} />
        ))}
      </div>
    </section>
  );
});
