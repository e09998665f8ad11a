import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import type { FeedItem } from "../api/records";
import { type Chunk, CHUNK_ROWS, planChunks } from "./feedChunks";
import { type FeedGroup, feedItemKeys, groupFeed, sameFeedItem } from "./feedGroups";
import { advanceRefilter, type Refilter, shows, startRefilter, type Visible, visibleAt } from "./feedRefilter";
import { FEED_KEYS_HELP, FeedItemRow } from "./FeedItemRow";
import { SectionCaption } from "./SectionCaption";
import { ServiceText } from "./ServiceText";
import { SiteIcon } from "./SiteIcon";
import { useFeedKeys } from "./useFeedKeys";

/** Rows drawn with the page (the first chunk): more than a tall screen shows below the summary. */
const FIRST_ROWS = 12;
/** Time one drawing step aims at, its layout included: well under a long task (50 ms). */
const STEP_MS = 24;
/** The longest a drawing step waits for the page to be idle. */
const IDLE_WAIT_MS = 500;

interface ChunkView extends Chunk {
  items: FeedItem[];
}

/** Chunks that a new filter reaches in its first step, before the pace is known (a screenful). */
const FIRST_FILTER_CHUNKS = 4;

/**
 * Chunks for the next step, after one of `size` chunks took `took` ms: aiming at STEP_MS, and at
 * most twice as many (a step that met no garbage collection says little about the next one).
 */
const nextSize = (size: number, took: number) =>
  Math.max(1, Math.min(40, size * 2, Math.floor((size * STEP_MS) / Math.max(took, 1))));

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

/**
 * Runs `work` when the page is idle (input and frames go first, and the garbage collector gets
 * its idle time, which back-to-back tasks would leave it none of); in a task of its own where
 * idle callbacks are missing. Returns its cancellation.
 */
function whenIdle(work: () => void): () => void {
  if (typeof requestIdleCallback !== "function") return inNextTask(work);
  const handle = requestIdleCallback(() => work(), { timeout: IDLE_WAIT_MS });
  return () => cancelIdleCallback(handle);
}

/** A run of rows, drawn again only when one of its rows changes or is shown or hidden. */
const FeedChunk = memo(
  function FeedChunk({ chunk, visible }: { chunk: ChunkView; visible: Visible }) {
    return (
      <div className="feed-chunk">
        {chunk.items.map((item, index) => (
          <FeedItemRow key={chunk.keys[index]} rowKey={chunk.keys[index]} item={item} hidden={!shows(visible, chunk.keys[index])} />
        ))}
      </div>
    );
  },
  (before, after) => {
    const a = before.chunk;
    const b = after.chunk;
    if (a !== b) {
      if (a.items.length !== b.items.length) return false;
      // A chunk whose rows read the same keeps its records (see the chunks above): compared once.
      const sameRows = a.items === b.items;
      for (let i = 0; i < a.items.length; i++) {
        if (a.keys[i] !== b.keys[i] || (!sameRows && !sameFeedItem(a.items[i], b.items[i]))) return false;
      }
    }
    if (before.visible !== after.visible) {
      for (let i = 0; i < b.items.length; i++) {
        if (shows(before.visible, a.keys[i]) !== shows(after.visible, b.keys[i])) return false;
      }
    }
    return true;
  },
);

interface FeedChipsProps {
  groups: FeedGroup[];
  /** The selected group's key; null for "All". */
  selected: string | null;
  total: number;
  onChoose: (key: string | null) => void;
}

/** The filter chips: drawn again when the groups or the selection change, not at every step of the list. */
const FeedChips = memo(function FeedChips({ groups, selected, total, onChoose }: FeedChipsProps) {
  return (
    <div className="feed-chips" role="group" aria-label="Filter by source">
      <button
        type="button"
        className={`feed-chip${selected === null ? " feed-chip--selected" : ""}`}
        aria-pressed={selected === null}
        onClick={() => onChoose(null)}
      >
        All <span className="feed-chip__count">{total}</span>
      </button>
      {groups.map((group) => {
        const isSelected = group.key === selected;
        return (
          <button
            type="button"
            key={group.key}
            className={`feed-chip${isSelected ? " feed-chip--selected" : ""}`}
            aria-pressed={isSelected}
            onClick={() => onChoose(isSelected ? null : group.key)}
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
  );
});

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
  const keys = useMemo(() => feedItemKeys(items), [items]);
  // A filter hides the other rows rather than drawing another list: a press changes only the
  // rows that it shows or hides. Rows are known by their keys, which a refresh keeps.
  const visible = useMemo<Visible>(() => {
    if (!selectedGroup) return null;
    const inGroup = new Set(selectedGroup.items);
    return new Set(keys.filter((_, index) => inGroup.has(items[index])));
  }, [selectedGroup, items, keys]);

  // Every row is drawn, a screenful first and then in steps when the page is idle, each
  // step adding its own chunks only.
  const plan = useRef<Chunk[]>([]);
  const shownRows = useRef(new Map<number, FeedItem[]>());
  const chunks = useMemo<ChunkView[]>(() => {
    plan.current = planChunks(keys, plan.current, CHUNK_ROWS, FIRST_ROWS);
    const before = shownRows.current;
    const views = plan.current.map((chunk) => {
      const rows = items.slice(chunk.start, chunk.start + chunk.keys.length);
      // A refreshed topic brings new records for the same items: a chunk whose rows read the same
      // keeps the records it shows, so that its rows are compared once here, not at every later draw.
      const old = before.get(chunk.id);
      const same = old !== undefined && old.length === rows.length && rows.every((item, index) => sameFeedItem(old[index], item));
      return { ...chunk, items: same ? old : rows };
    });
    shownRows.current = new Map(views.map((view) => [view.id, view.items]));
    return views;
  }, [items, keys]);
  const [drawn, setDrawn] = useState(() => ({ chunks, count: firstCount(chunks) }));
  let count = drawn.count;
  if (drawn.chunks !== chunks) {
    count = carriedCount(drawn.chunks, drawn.count, chunks);
    setDrawn({ chunks, count });
  }

  // Chunks per step, drawn or filtered, paced by how long the last step took with its layout
  // (done in the same task, so that the frame after it has little left to do).
  const list = useRef<HTMLDivElement>(null);
  const keyboard = useFeedKeys(list);
  // One chunk first: its time sets the pace (two at once already pass a long task on a slow machine).
  const pace = useRef({ perStep: 1, filter: FIRST_FILTER_CHUNKS, began: 0 });

  // A chip press reaches the drawn chunks in steps too (a newer press overtakes it), and its
  // result is announced once at the end.
  const [refilter, setRefilter] = useState<Refilter | null>(null);
  const [announcement, setAnnouncement] = useState("");
  const choose = useCallback(
    (key: string | null) => {
      if (key === selected) return;
      setSelected(key);
      setRefilter((under) => startRefilter(under, visible, pace.current.filter));
      pace.current.began = performance.now();
    },
    [selected, visible],
  );
  useLayoutEffect(() => {
    const { began, perStep } = pace.current;
    if (began === 0) return;
    void list.current?.offsetHeight;
    const took = performance.now() - began;
    pace.current.began = 0;
    if (refilter) pace.current.filter = nextSize(pace.current.filter, took);
    else pace.current.perStep = nextSize(perStep, took);
  }, [count, refilter]);
  useEffect(() => {
    if (refilter) {
      if (refilter.upTo < count) {
        return inNextTask(() => {
          pace.current.began = performance.now();
          flushSync(() => setRefilter((now) => now && advanceRefilter(now, pace.current.filter)));
        });
      }
      setRefilter(null);
      setAnnouncement(
        selectedGroup ? `${selectedGroup.items.length} of ${items.length} items shown` : `All ${items.length} items shown`,
      );
      return;
    }
    if (count >= chunks.length) return;
    return whenIdle(() => {
      pace.current.began = performance.now();
      flushSync(() =>
        setDrawn((now) => (now.chunks === chunks ? { chunks, count: Math.min(chunks.length, now.count + pace.current.perStep) } : now)),
      );
    });
  }, [count, chunks, refilter, selectedGroup, items]);

  return (
    <section className="topic-section" aria-labelledby="feed-caption">
      <SectionCaption id="feed-caption" icon="feed">
        Aggregated Feed
      </SectionCaption>
      {groups.length >= 2 && <FeedChips groups={groups} selected={selectedGroup?.key ?? null} total={items.length} onChoose={choose} />}
      <p className="visually-hidden" role="status">
        {announcement}
      </p>
      <p id={FEED_KEYS_HELP} className="visually-hidden">
        Arrow keys move between items, Right arrow to the item&apos;s links, Enter opens the article.
      </p>
      <div className="feed-list" ref={list} onKeyDown={keyboard.onKeyDown} onFocus={keyboard.onFocus} onBlur={keyboard.onBlur}>
        {chunks.slice(0, count).map((chunk, index) => (
          <FeedChunk key={chunk.id} chunk={chunk} visible={visibleAt(refilter, visible, index)} />
        ))}
      </div>
    </section>
  );
});
