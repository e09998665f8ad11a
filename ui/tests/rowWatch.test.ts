// A feed row counts as seen once mostly on screen for a second while the window is shown: not a
// row that passes by, not while the window is hidden, not a row the user marked by hand while it
// stays on screen. The intersection observer is a stand-in driven by the test; time is faked.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { RowWatch, SEEN_AFTER_MS } from "../topic/feedReading";

type Report = (entries: Array<Partial<IntersectionObserverEntry>>) => void;
let report: Report;
let hidden = false;
let seen: string[] = [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  hidden = false;
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => (hidden ? "hidden" : "visible"));
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      constructor(callback: (entries: IntersectionObserverEntry[]) => void) {
        report = (entries) => callback(entries as IntersectionObserverEntry[]);
      }
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function row(key: string, isNew = true): HTMLElement {
  const element = document.createElement("article");
  element.dataset.key = key;
  if (isNew) element.dataset.new = "";
  return element;
}
const on = (target: HTMLElement, ratio = 1) =>
  report([{ target, isIntersecting: ratio > 0, intersectionRatio: ratio, intersectionRect: { height: 100 * ratio } as DOMRectReadOnly, rootBounds: { height: 800 } as DOMRectReadOnly }]);
const off = (target: HTMLElement) => on(target, 0);
const setHidden = (value: boolean) => {
  hidden = value;
  document.dispatchEvent(new Event("visibilitychange"));
};

it.each<{ what: string; steps: (r: HTMLElement, keep: (key: string) => void) => void; seen: boolean }>([
  { what: "a new row on screen for a second is seen", steps: (r) => (on(r), vi.advanceTimersByTime(SEEN_AFTER_MS + 100)), seen: true },
  { what: "a row that passes by is not", steps: (r) => (on(r), vi.advanceTimersByTime(SEEN_AFTER_MS / 2), off(r), vi.advanceTimersByTime(SEEN_AFTER_MS)), seen: false },
  { what: "a row barely on screen is not", steps: (r) => (on(r, 0.3), vi.advanceTimersByTime(SEEN_AFTER_MS * 2)), seen: false },
  {
    what: "a hidden window sees nothing, and the second starts again when it is shown",
    steps: (r) => {
      on(r);
      setHidden(true);
      vi.advanceTimersByTime(SEEN_AFTER_MS * 3);
      expect(seen).toEqual([]);
      setHidden(false);
      vi.advanceTimersByTime(SEEN_AFTER_MS / 2);
      expect(seen).toEqual([]);
      vi.advanceTimersByTime(SEEN_AFTER_MS);
    },
    seen: true,
  },
  {
    what: "a row marked by hand before the watch saw it stays as marked while on screen",
    steps: (r, keep) => (keep("a"), on(r), vi.advanceTimersByTime(SEEN_AFTER_MS * 3)),
    seen: false,
  },
  {
    what: "a row marked by hand is watched again once it left the screen and came back",
    steps: (r, keep) => (on(r), keep("a"), vi.advanceTimersByTime(SEEN_AFTER_MS * 2), off(r), on(r), vi.advanceTimersByTime(SEEN_AFTER_MS + 100)),
    seen: true,
  },
])("$what", ({ steps, seen: expected }) => {
  seen = [];
  const watch = new RowWatch((key) => seen.push(key));
  const target = row("a");
  watch.observe(target);
  steps(target, (key) => watch.keep(key));
  expect(seen).toEqual(expected ? ["a"] : []);
  watch.stop();
});

it.each([
  { what: "a row seen on screen that becomes new again (a new telling joined its story) is seen after its own second", marked: false, seen: ["c", "c"] },
  { what: "a row the user marked while on screen stays marked", marked: true, seen: ["c"] },
])("$what", ({ marked, seen: expected }) => {
  seen = [];
  const watch = new RowWatch((key) => seen.push(key));
  const target = row("c");
  watch.observe(target);
  on(target);
  vi.advanceTimersByTime(SEEN_AFTER_MS + 100);
  if (marked) watch.keep("c");
  watch.rearm(target);
  vi.advanceTimersByTime(SEEN_AFTER_MS * 2);
  expect(seen).toEqual(expected);
  watch.stop();
});

it("a row no longer new when its second ends is left alone", () => {
  seen = [];
  const watch = new RowWatch((key) => seen.push(key));
  const target = row("b", false);
  watch.observe(target);
  on(target);
  vi.advanceTimersByTime(SEEN_AFTER_MS * 2);
  expect(seen).toEqual([]);
  watch.stop();
});
