import { inNextTask } from "../base/nextTask";
import { createPortal } from "react-dom";
import { type ReactNode, useDeferredValue, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { Icon } from "../base/Icon";
import type { IconName } from "../base/iconNames";
import { usePageRouter } from "../base/pageRouter";
import { NOT_FOUND_ROUTE, resolveRoute } from "../base/routeTable";
import { catalogSnapshot, subscribeCatalog } from "../base/searchCatalog";
import { revealTarget } from "../search/revealTarget";
import { searchClient } from "../search/searchClient";
import type { MarkedText } from "../search/searchIndex";
import { announceTreeChanged } from "../base/treeChanged";
import { showShortcuts } from "../base/shortcuts";
import { useModal } from "../base/useModal";
import { useAuth } from "../session/AuthProvider";
import { ClosedPalette } from "./ClosedPalette";
import { focusPageHeading } from "./headingFocus";
import "./palette.css";
import {
  mergeGroups,
  PaletteIndex,
  RESULTS_PER_KIND,
  textResults,
  type PalettePage,
  type PaletteResult,
  type ResultGroup,
  type ResultKind,
} from "./paletteSearch";

const PAGES: Array<PalettePage & { requiresAuth?: boolean }> = [
  { label: "Overview", detail: "Home", href: "/" },
  { label: "Alerts", detail: "New items of watched topics", href: "/alerts", requiresAuth: true },
  { label: "Calendar", detail: "Upcoming events", href: "/calendar" },
  { label: "Help", detail: "Help Center", href: "/help" },
  { label: "Download", detail: "Desktop and mobile apps", href: "/download" },
  { label: "Keyboard shortcuts", detail: "Every shortcut, and the single-key setting", command: "shortcuts" },
];

const KIND_ICONS: Record<ResultKind, IconName> = {
  topic: "monitoring",
  folder: "folder",
  page: "article",
  news: "feed",
  summary: "smart_toy",
  message: "chat",
};

/** The pages this UI has (a page whose route is not there yet is left out). */
function palettePages(isLoggedIn: boolean): PalettePage[] {
  return PAGES.filter((page) => (!page.requiresAuth || isLoggedIn) && (!page.href || resolveRoute(page.href).route !== NOT_FOUND_ROUTE)).map(
    ({ requiresAuth: _, ...page }) => page,
  );
}

/** Longest indexing step, well under a long task. */
const BUILD_STEP_MS = 8;

/**
 * One index per published catalog, built in short steps (each in a task of its own) from the
 * moment the catalog changes (the catalog itself is made when the page is idle, after the tree's
 * first rows); a palette opened before it is done finishes it.
 */
export function usePaletteIndex(): PaletteIndex {
  const { isLoggedIn } = useAuth();
  const catalog = useSyncExternalStore(subscribeCatalog, catalogSnapshot, catalogSnapshot);
  const index = useMemo(() => new PaletteIndex(catalog, palettePages(isLoggedIn)), [catalog, isLoggedIn]);
  useEffect(() => {
    let cancel = () => {};
    const step = () => {
      if (!index.build(performance.now() + BUILD_STEP_MS)) cancel = inNextTask(step);
    };
    cancel = inNextTask(step);
    return () => cancel();
  }, [index]);
  return index;
}

interface SearchPaletteProps {
  isOpen: boolean;
  onClose: () => void;
  index: PaletteIndex;
}

/**
 * The quick switcher: a combobox whose listbox holds the results grouped by kind. Arrows move
 * the active result, Enter opens it, Escape (or the ESC badge) closes and gives the focus back.
 */
export function SearchPalette({ isOpen, onClose, index }: SearchPaletteProps) {
  if (!isOpen) {
    return <ClosedPalette />;
  }
  return <OpenPalette onClose={onClose} index={index} />;
}

function OpenPalette({ onClose, index }: { onClose: () => void; index: PaletteIndex }) {
  const box = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const router = usePageRouter();
  const [query, setQuery] = useState("");
  // Typing stays responsive; the results follow as soon as the search is done.
  const deferred = useDeferredValue(query);
  const names = useMemo(() => index.search(deferred), [index, deferred]);
  const texts = useTextResults(deferred, index.topicIds);
  const groups = useMemo(() => mergeGroups(names, texts.groups), [names, texts.groups]);
  const results = useMemo(() => groups.flatMap((group) => group.results), [groups]);
  const [active, setActive] = useState<{ query: string; id: string } | null>(null);
  const activeId = active && active.query === deferred && results.some((r) => r.id === active.id) ? active.id : results[0]?.id;
  useModal(box, true, onClose);

  const choose = (result: PaletteResult) => {
    onClose();
    if (result.command === "shortcuts") showShortcuts();
    else if (result.href) {
      const samePage = result.href === router.asPath;
      router.push(result.href);
      if (result.target) revealTarget(result.target, result.href, samePage);
      else focusPageHeading(samePage);
    }
    // A folder has no page: the Library shows it, with the folders above it opened.
    else if (result.kind === "folder") announceTreeChanged(result.id.slice("folder-".length));
  };

  const move = (step: number | "first" | "last") => {
    if (results.length === 0) return;
    const at = results.findIndex((r) => r.id === activeId);
    const next =
      step === "first" ? 0 : step === "last" ? results.length - 1 : (at + step + results.length) % results.length;
    setActive({ query: deferred, id: results[next].id });
    list.current?.querySelector(`[id="palette-${CSS.escape(results[next].id)}"]`)?.scrollIntoView({ block: "nearest" });
  };

  return createPortal(
    <div className="search-palette search-palette--open" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={box} className="search-palette__box" role="dialog" aria-modal="true" aria-label="Search">
        <div className="search-palette__field">
          <Icon name="search" size={20} />
          <input
            className="search-palette__input"
            placeholder="Search topics, sources, or insights..."
            role="combobox"
            aria-label="Search topics, sources, or insights"
            aria-expanded={results.length > 0}
            aria-controls="palette-results"
            aria-autocomplete="list"
            aria-activedescendant={activeId ? `palette-${activeId}` : undefined}
            autoComplete="off"
            spellCheck={false}
            maxLength={200}
            value={query}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "ArrowDown") move(1);
              else if (event.key === "ArrowUp") move(-1);
              else if (event.key === "PageDown" || (event.key === "End" && event.ctrlKey)) move("last");
              else if (event.key === "PageUp" || (event.key === "Home" && event.ctrlKey)) move("first");
              else if (event.key === "Enter") {
                const result = results.find((r) => r.id === activeId);
                if (result) choose(result);
              } else return;
              event.preventDefault();
            }}
          />
          <button type="button" className="search-palette__badge" aria-label="ESC: close the search" onClick={onClose}>
            ESC
          </button>
        </div>
        <div ref={list} id="palette-results" className="search-palette__results thin-scroll" role="listbox" aria-label="Results">
          {groups.map((group) => (
            <div key={group.kind} role="group" aria-labelledby={`palette-group-${group.kind}`} className="search-palette__group">
              <div id={`palette-group-${group.kind}`} role="presentation" className="search-palette__caption">
                {group.title}
              </div>
              {group.results.map((result) => (
                <div
                  key={result.id}
                  id={`palette-${result.id}`}
                  role="option"
                  aria-selected={result.id === activeId}
                  className={result.id === activeId ? "search-palette__option search-palette__option--active" : "search-palette__option"}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => choose(result)}
                  onMouseMove={() => result.id !== activeId && setActive({ query: deferred, id: result.id })}
                >
                  <Icon name={KIND_ICONS[result.kind]} size={18} />
                  <div className="search-palette__text">
                    <div className="search-palette__label">{result.marked ? <Marked value={result.marked.label} /> : result.label}</div>
                    <div className="search-palette__detail">{result.marked ? <Marked value={result.marked.detail} /> : result.detail}</div>
                    {result.marked?.snippet && (
                      <div className="search-palette__detail">
                        <Marked value={result.marked.snippet} />
                      </div>
                    )}
                  </div>
                </div>
              ))}
            </div>
          ))}
        </div>
        <div className="search-palette__status" role="status">
          {deferred.trim() !== "" && results.length === 0 && texts.answered ? "No results" : ""}
        </div>
      </div>
    </div>,
    document.body,
  );
}

/**
 * The text results (summaries, feed items, messages) of the search worker for `query`, asked
 * again as the worker indexes more. Those of the query before stay until the answer comes.
 */
function useTextResults(query: string, inTree: ReadonlySet<string>): { groups: ResultGroup[]; answered: boolean } {
  const progress = useSyncExternalStore(searchClient.subscribe, searchClient.progress, searchClient.progress);
  const [answer, setAnswer] = useState<{ query: string; groups: ResultGroup[] }>({ query: "", groups: [] });
  useEffect(() => {
    let current = true;
    // Twice the room: a topic deleted from the Library may still be in the store, and is left out.
    void searchClient.query(query, RESULTS_PER_KIND * 2).then((groups) => {
      if (current && groups !== null) setAnswer({ query, groups: textResults(groups, inTree) });
    });
    return () => {
      current = false;
    };
  }, [query, progress.entries, inTree]);
  const empty = query.trim() === "";
  return { groups: empty ? [] : answer.groups, answered: empty || answer.query === query || !searchClient.started };
}

/** A service text with its matched words in <mark>: text nodes only, whatever the text holds. */
export function Marked({ value }: { value: MarkedText }) {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const [start, end] of value.marks) {
    if (start < at || end <= start || end > value.text.length) continue;
    if (start > at) parts.push(value.text.slice(at, start));
    parts.push(<mark key={start}>{value.text.slice(start, end)}</mark>);
    at = end;
  }
  if (at < value.text.length) parts.push(value.text.slice(at));
  return <>{parts}</>;
}
