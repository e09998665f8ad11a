import { Fragment, memo, type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import type { FeedItem } from "../api/records";
import { afterNextFrame } from "../base/nextTask";
import { type Chunk, CHUNK_ROWS, planChunks } from "./feedChunks";
import { type FeedGroup, feedItemKeys, groupFeed, sameFeedItem } from "./feedGroups";
import { FEED_KEYS_HELP, FeedItemRow } from "./FeedItemRow";
import { sameOthers, useFeedStories } from "./feedStories";
import { SectionCaption } from "./SectionCaption";
import { ServiceText } from "./ServiceText";
import { SiteIcon } from "./SiteIcon";
import { Icon } from "../base/Icon";
import { useFeedKeys } from "./useFeedKeys";
import { applyMarks, RowWatch, useFeedReading, visitTime, type FeedReading } from "./feedReading";

/** Rows drawn with the page (the first chunk): more than a tall screen shows below the summary. */
const FIRST_ROWS = 12;
/**
 * Time one drawing step aims at, from its start to the next step's: its own task and the frame
 * that lays out and paints what it added. Well under a long task and a visible stall (50 ms).
 */
const STEP_MS = 30;

interface ChunkView extends Chunk {
  items: FeedItem[];
}

/**
 * Chunks for the next step, after one of `size` chunks took `took` ms (start to next start):
 * aiming at STEP_MS, and at most twice as many (a step that met no garbage collection says little
 * about the next one).
 */
const nextSize = (size: number, took: number) =>
  Math.max(1, Math.min(80, size * 2, Math.floor((size * STEP_MS) / Math.max(took, 1))));

/** The row keys a filter shows, or null for every row. */
type Visible = ReadonlySet<string> | null;

/**
 * Shows the rows under `root` that `visible` holds and hides the others. A row's `hidden` is set
 * here only, never by React: a press walks the drawn rows once, as a plain page would, instead of
 * drawing every row again.
 */
function applyFilter(root: ParentNode, visible: Visible) {
  for (const row of root.querySelectorAll<HTMLElement>(".feed-item")) {
    const hide = visible !== null && !visible.has(row.dataset.key ?? "");
    if (row.hidden !== hide) row.hidden = hide;
  }
}

/** A run of rows, drawn again only when one of its rows changes. */
const NO_OTHERS: ReadonlyMap<string, readonly FeedItem[]> = new Map();

/** The line above the first new row shown: "3 new since 14:32". */
interface Divider {
  key: string;
  text: string;
}

interface FeedChunkProps {
  chunk: ChunkView;
  filter: RefObject<Visible>;
  others: ReadonlyMap<string, readonly FeedItem[]>;
  /** The rows marked new, applied to rows as they are drawn. */
  marks: RefObject<ReadonlySet<string>>;
  watch: RefObject<RowWatch | null>;
  divider: Divider | null;
}

const dividerIn = (chunk: Chunk, divider: Divider | null) => divider !== null && chunk.keys.includes(divider.key);

const FeedChunk = memo(
  function FeedChunk({ chunk, filter, others, marks, watch, divider }: FeedChunkProps) {
    const element = useRef<HTMLDivElement>(null);
    // Rows drawn while a filter is on take it before they are shown, and their marks.
    useLayoutEffect(() => {
      if (!element.current) return;
      if (filter.current !== null) applyFilter(element.current, filter.current);
      if (marks.current.size > 0) applyMarks(element.current, marks.current);
    }, [chunk, filter, marks]);
    // The rows on screen count as seen after a moment.
    useLayoutEffect(() => {
      const watcher = watch.current;
      if (!element.current || !watcher) return;
      return watcher.watchChunk(element.current, [...element.current.querySelectorAll<HTMLElement>(".feed-item")]);
    }, [chunk, watch]);
    return (
      <div className="feed-chunk" ref={element}>
        {chunk.items.map((item, index) => (
          <Fragment key={chunk.keys[index]}>
            {divider?.key === chunk.keys[index] && (
              <p className="feed-divider">
                <span className="feed-divider__text">{divider.text}</span>
              </p>
            )}
            <FeedItemRow rowKey={chunk.keys[index]} item={item} others={others.get(chunk.keys[index])} />
          </Fragment>
        ))}
      </div>
    );
  },
  (before, after) => {
    const a = before.chunk;
    const b = after.chunk;
    if (
      (before.divider?.key !== after.divider?.key || before.divider?.text !== after.divider?.text) &&
      (dividerIn(b, before.divider) || dividerIn(b, after.divider))
    )
      return false;
    if (before.others !== after.others && b.keys.some((key) => !sameOthers(before.others.get(key), after.others.get(key)))) return false;
    if (a === b) return true;
    if (a.items.length !== b.items.length) return false;
    // A chunk whose rows read the same keeps its records (see the chunks above): compared once.
    const sameRows = a.items === b.items;
    for (let i = 0; i < a.items.length; i++) {
      if (a.keys[i] !== b.keys[i] || (!sameRows && !sameFeedItem(a.items[i], b.items[i]))) return false;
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

/**
 * The topic's news grouped by source site, with filter chips when there are two or more groups.
 * With `topicId`, the items the user has not seen are marked new under a divider, with the Unread
 * filter and "Mark as read".
 */
export const AggregatedFeed = memo(function AggregatedFeed({ items, topicId = null }: { items: FeedItem[]; topicId?: string | null }) {
  const [selected, setSelected] = useState<string | null>(null);
  const groups = useMemo(() => groupFeed(items), [items]);
  const selectedGroup = selected === null ? undefined : groups.find((group) => group.key === selected);
  const keys = useMemo(() => feedItemKeys(items), [items]);
  // A filter hides the other rows rather than drawing another list: a press changes only the
  // rows that it shows or hides. Rows are known by their keys, which a refresh keeps.
  // A story told by several sites shows once, by its first item: the others' rows stay hidden,
  // and a site's filter shows the stories it tells.
  const list = useRef<HTMLDivElement>(null);
  // The keyboard's u and m reach the read state through these.
  const readingRef = useRef<Pick<FeedReading, "toggleUnread" | "toggleRow" | "rowSeen"> | null>(null);
  const keyboard = useFeedKeys(
    list,
    topicId === null
      ? {}
      : {
          onUnread: () => readingRef.current?.toggleUnread(),
          onMark: (key) => {
            // A row marked by hand stays as marked while it stays on screen.
            watch.current?.keep(key);
            readingRef.current?.toggleRow(key);
          },
        },
  );
  const stories = useFeedStories(items, keys, keyboard.focusedKey);
  const reading = useFeedReading(topicId, items, keys, stories);
  const bySite = useMemo<Visible>(() => {
    if (!stories) {
      if (!selectedGroup) return null;
      const inGroup = new Set(selectedGroup.items);
      return new Set(keys.filter((_, index) => inGroup.has(items[index])));
    }
    const inGroup = selectedGroup ? new Set(selectedGroup.items) : null;
    const told = new Set<number>();
    items.forEach((item, index) => {
      if (!inGroup || inGroup.has(item)) told.add(stories.story[index]);
    });
    return new Set(keys.filter((_, index) => stories.isHead[index] && told.has(stories.story[index])));
  }, [selectedGroup, items, keys, stories]);
  // The Unread filter composes with a site's: the rows both show.
  const { unreadRows } = reading;
  const visible = useMemo<Visible>(() => {
    if (unreadRows === null) return bySite;
    return new Set((bySite === null ? keys : [...bySite]).filter((key) => unreadRows.has(key)));
  }, [bySite, unreadRows, keys]);

  // The divider stands above the first shown row with an item new at the visit's start (or since);
  // it counts those items of the rows shown.
  const { dividerItems, itemKeys, rowOf, since } = reading;
  const divider = useMemo<Divider | null>(() => {
    if (dividerItems.size === 0) return null;
    let first = -1;
    let count = 0;
    itemKeys.forEach((key, index) => {
      if (!dividerItems.has(key)) return;
      const row = rowOf[index];
      if (visible !== null && !visible.has(keys[row])) return;
      count++;
      if (first < 0 || row < first) first = row;
    });
    if (first < 0) return null;
    return { key: keys[first], text: since === null ? `${count} new` : `${count} new since ${visitTime(since)}` };
  }, [dividerItems, itemKeys, rowOf, since, visible, keys]);

  // The rows marked new: applied to the drawn rows in one walk when they change.
  const marks = useRef<ReadonlySet<string>>(reading.newRows);
  useLayoutEffect(() => {
    marks.current = reading.newRows;
    if (list.current) applyMarks(list.current, reading.newRows, (row) => watch.current?.rearm(row));
  }, [reading.newRows]);
  const watch = useRef<RowWatch | null>(null);
  if (watch.current === null && topicId !== null && typeof document !== "undefined") watch.current = new RowWatch((key) => readingRef.current?.rowSeen(key));
  useEffect(() => () => watch.current?.stop(), []);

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

  // Chunks per step: one step just after each frame, paced by the time from one step's start to
  // the next one's, which holds the frame that laid out and painted it. No layout is forced to
  // time a step.
  // One chunk first: its time sets the pace (two at once already pass a long task on a slow machine).
  const pace = useRef({ size: 1, last: null as number | null });
  /** Notes a step's start and sizes it from the time since the step before. */
  const beginStep = useCallback(() => {
    const now = performance.now();
    const { last } = pace.current;
    // A hidden page steps on a timer, which says nothing of the work's cost.
    if (last !== null && !document.hidden) pace.current.size = nextSize(pace.current.size, now - last);
    pace.current.last = now;
    return pace.current.size;
  }, []);

  // The filter the rows show, applied to every drawn row when it changes; a press's result is
  // announced once it has been.
  const filter = useRef<Visible>(null);
  const pressed = useRef(false);
  const [announcement, setAnnouncement] = useState("");
  const choose = useCallback(
    (key: string | null) => {
      if (key === selected) return;
      pressed.current = true;
      setSelected(key);
    },
    [selected],
  );
  const { toggleUnread: flipUnread } = reading;
  const toggleUnread = useCallback(() => {
    pressed.current = true;
    flipUnread();
  }, [flipUnread]);
  // The keyboard's u is a press of the chip (its result is announced).
  readingRef.current = { toggleUnread, toggleRow: reading.toggleRow, rowSeen: reading.rowSeen };
  useLayoutEffect(() => {
    if (filter.current === visible) return;
    filter.current = visible;
    if (list.current) applyFilter(list.current, visible);
    if (pressed.current) {
      pressed.current = false;
      setAnnouncement(
        unreadRows !== null
          ? `${visible?.size ?? 0} unread ${visible?.size === 1 ? "item" : "items"} shown`
          : selectedGroup
            ? `${selectedGroup.items.length} of ${items.length} items shown`
            : `All ${items.length} items shown`,
      );
    }
  }, [visible, selectedGroup, items, unreadRows]);
  useEffect(() => {
    if (count >= chunks.length) {
      pace.current.last = null;
      return;
    }
    return afterNextFrame(() => {
      const size = beginStep();
      flushSync(() => setDrawn((now) => (now.chunks === chunks ? { chunks, count: Math.min(chunks.length, now.count + size) } : now)));
    });
  }, [count, chunks, beginStep]);

  return (
    <section className="topic-section" aria-labelledby="feed-caption">
      <SectionCaption id="feed-caption" icon="feed">
        Aggregated Feed
      </SectionCaption>
      {(groups.length >= 2 || reading.on) && (
        <div className="feed-tools">
          {groups.length >= 2 && <FeedChips groups={groups} selected={selectedGroup?.key ?? null} total={items.length} onChoose={choose} />}
          {reading.on && (
            <>
              <button
                type="button"
                className={`feed-chip feed-chip--unread${reading.unreadOnly ? " feed-chip--selected" : ""}`}
                aria-pressed={reading.unreadOnly}
                onClick={toggleUnread}
              >
                Unread <span className="feed-chip__count">{reading.unseenCount}</span>
              </button>
              <button type="button" className="feed-tools__read" disabled={reading.unseenCount === 0} onClick={reading.markAllRead}>
                <Icon name="check_circle" size={16} />
                Mark as read
              </button>
            </>
          )}
        </div>
      )}
      <p className="visually-hidden" role="status">
        {announcement}
      </p>
      <p id={FEED_KEYS_HELP} className="visually-hidden">
        Arrow keys move between items, Right arrow to the item&apos;s links, Enter opens the article.
      </p>
      <div className="feed-list" ref={list} onKeyDown={keyboard.onKeyDown} onFocus={keyboard.onFocus} onBlur={keyboard.onBlur}>
        {chunks.slice(0, count).map((chunk) => (
          <FeedChunk
            key={chunk.id}
            chunk={chunk}
            filter={filter}
            others={stories?.others ?? NO_OTHERS}
            marks={marks}
            watch={watch}
            divider={divider}
          />
        ))}
      </div>
    </section>
  );
});
