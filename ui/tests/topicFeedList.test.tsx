import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { FeedItem } from "../api/records";
import { AggregatedFeed } from "../topic/AggregatedFeed";

// Long enough to be drawn in several steps after its first screenful.
const LONG = 300;
// jsdom draws slowly, and this machine may be busy.
const eventually = { timeout: 20_000 };

/** `count` items, every third from b.example and the rest from a.example; `from` numbers the titles. */
const feed = (count: number, from = 0): FeedItem[] =>
  Array.from({ length: count }, (_, i) => ({
    time: "09:00",
    title: `Item ${from + i}`,
    summary: "",
    sources: [{ url: `https://${(from + i) % 3 === 0 ? "b" : "a"}.example/${from + i}` }],
    tags: [],
  }));

// Role queries are slow on hundreds of rows: the headings of the rows shown, by tag.
const titles = () => Array.from(document.querySelectorAll(".feed-item:not([hidden]) h3"), (heading) => heading.textContent);
const chip = (name: RegExp) => within(screen.getByRole("group", { name: "Filter by source" })).getByRole("button", { name });

describe("a long aggregated feed", () => {
  it("ends up showing every item, in feed order", async () => {
    const items = feed(LONG);
    render(<AggregatedFeed items={items} />);
    await waitFor(() => expect(titles()).toHaveLength(LONG), eventually);
    expect(titles()).toEqual(items.map((item) => item.title));
  });

  it("a source filter shows exactly that source's items, and All brings every item back", async () => {
    const items = feed(LONG);
    render(<AggregatedFeed items={items} />);
    fireEvent.click(chip(/^b\.example/));
    const fromB = items.filter((_, i) => i % 3 === 0).map((item) => item.title);
    await waitFor(() => expect(titles()).toEqual(fromB), eventually);
    fireEvent.click(chip(/^All/));
    await waitFor(() => expect(titles()).toHaveLength(LONG), eventually);
    expect(titles()).toEqual(items.map((item) => item.title));
  });

  it("a refreshed feed keeps every drawn row on screen and adds the new ones at once", async () => {
    const { rerender } = render(<AggregatedFeed items={feed(LONG)} />);
    await waitFor(() => expect(titles()).toHaveLength(LONG), eventually);
    // New records for the same items, two new ones on top.
    const refreshed = [...feed(2, LONG), ...feed(LONG)];
    rerender(<AggregatedFeed items={refreshed} />);
    expect(titles()).toEqual(refreshed.map((item) => item.title));
  });

  it("a refresh that changes a row's record redraws that row, and a later press still shows what it reads now", async () => {
    const items = feed(LONG);
    const { rerender } = render(<AggregatedFeed items={items} />);
    await waitFor(() => expect(titles()).toHaveLength(LONG), eventually);
    // New records for every item, one of them with a new summary (same key: same link and title).
    const refreshed = feed(LONG);
    refreshed[40] = { ...refreshed[40], summary: "Changed since" };
    rerender(<AggregatedFeed items={refreshed} />);
    const summary = () => document.querySelectorAll(".feed-item")[40].querySelector(".feed-item__summary")?.textContent;
    expect(summary()).toBe("Changed since");
    fireEvent.click(chip(/^a\.example/));
    fireEvent.click(chip(/^All/));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe(`All ${LONG} items shown`), eventually);
    expect(summary()).toBe("Changed since");
    expect(titles()).toEqual(refreshed.map((item) => item.title));
  });

  it("a press overtaken by another ends with the newest, whose count alone is announced once every row shows it", async () => {
    const items = feed(LONG);
    render(<AggregatedFeed items={items} />);
    await waitFor(() => expect(titles()).toHaveLength(LONG), eventually);
    const status = screen.getByRole("status");
    // What was announced, and how many rows showed at that moment.
    const fromA = items.filter((_, i) => i % 3 !== 0).map((item) => item.title);
    const heard: Array<[string, number]> = [];
    new MutationObserver(() => heard.push([status.textContent ?? "", titles().length])).observe(status, {
      childList: true,
      characterData: true,
      subtree: true,
    });
    // Each press in its own turn, as a user's clicks are: the observer hears what each one said.
    for (const name of [/^b\.example/, /^All/, /^a\.example/]) {
      fireEvent.click(chip(name));
      await Promise.resolve();
    }
    const last = `${fromA.length} of ${LONG} items shown`;
    await waitFor(() => expect(heard.at(-1)?.[0]).toBe(last), eventually);
    // A press that finished before the next one (on a quick machine) may be heard too, but every
    // count said is what the rows showed then, and the newest press's is said once, last.
    const said = heard.filter(([text]) => text !== "");
    for (const [text, shown] of said) expect(text).toBe(shown === LONG ? `All ${LONG} items shown` : `${shown} of ${LONG} items shown`);
    expect(said.filter(([text]) => text === last)).toHaveLength(1);
    expect(titles()).toEqual(fromA);
  });

  it("each step waits for a frame and runs after it, and a feed taken away leaves none waiting", async () => {
    const waiting = new Map<number, FrameRequestCallback>();
    let next = 0;
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => (waiting.set(++next, callback), next));
    vi.stubGlobal("cancelAnimationFrame", (handle: number) => waiting.delete(handle));
    try {
      const items = feed(LONG);
      const { unmount } = render(<AggregatedFeed items={items} />);
      const first = titles().length;
      expect(first).toBeLessThan(LONG);
      // Nothing more is drawn until a frame has been.
      await act(() => new Promise((done) => setTimeout(done, 50)));
      expect(titles()).toHaveLength(first);
      expect(waiting.size).toBe(1);
      const frame = async () => {
        const [handle, callback] = waiting.entries().next().value!;
        waiting.delete(handle);
        const before = titles().length;
        callback(performance.now());
        // The step runs in a task of its own after the frame.
        await act(() => vi.waitFor(() => expect(titles().length).toBeGreaterThan(before)));
      };
      await frame();
      expect(titles().length).toBeGreaterThan(first);
      while (waiting.size > 0 && titles().length < LONG / 2) await frame();
      expect(titles()).toEqual(items.slice(0, titles().length).map((item) => item.title));
      expect(waiting.size).toBe(1);
      unmount();
      expect(waiting.size).toBe(0);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("the feed read by keyboard while live items arrive", () => {
  const row = (title: string) => [...document.querySelectorAll<HTMLElement>(".feed-item")].find((r) => r.querySelector("h3")?.textContent === title)!;

  it.each<[string, (items: FeedItem[]) => FeedItem[], "same row" | "its successor"]>([
    // New items among the rows of one drawn run: the focused row stays the same element.
    ["new items inside the focused row's run", (items) => [...feed(2, 100), ...items.slice(0, 15), ...feed(2, 200), ...items.slice(15)], "same row"],
    // A row of another run moved in front of it: the row is drawn anew and the focus goes with it.
    ["a row moved into the focused row's run", (items) => [...items.slice(1, 15), items[0], ...items.slice(15)], "its successor"],
  ])("%s: the focus stays on the row, never on the page (%s)", async (_name, refresh, kind) => {
    const items = feed(40);
    const { rerender } = render(<AggregatedFeed items={items} />);
    await waitFor(() => expect(titles()).toHaveLength(40), eventually);
    act(() => row("Item 0").focus());
    for (let i = 0; i < 18; i++) fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    const focused = row("Item 18");
    expect(document.activeElement).toBe(focused);
    rerender(<AggregatedFeed items={refresh(items)} />);
    expect(document.activeElement?.querySelector("h3")?.textContent).toBe("Item 18");
    expect(document.activeElement === focused).toBe(kind === "same row");
    expect(document.activeElement?.getAttribute("tabindex")).toBe("0");
  });

  it("links are no Tab stops: Right arrow walks them from the row, Left arrow and Escape come back", async () => {
    const items = feed(3).map((item) => ({ ...item, sources: [...item.sources!, { url: "https://c.example/x" }] }));
    render(<AggregatedFeed items={items} />);
    const first = row("Item 0");
    const links = [...first.querySelectorAll("a")];
    expect(links.map((link) => link.getAttribute("tabindex"))).toEqual(["-1", "-1", "-1"]);
    act(() => first.focus());
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    press("ArrowRight");
    expect(document.activeElement).toBe(links[0]);
    press("ArrowRight");
    press("ArrowRight");
    press("ArrowRight");
    expect(document.activeElement).toBe(links[2]);
    press("ArrowLeft");
    expect(document.activeElement).toBe(links[1]);
    press("Escape");
    expect(document.activeElement).toBe(first);
    press("ArrowRight");
    press("ArrowDown");
    expect(document.activeElement).toBe(row("Item 1"));
  });
});

describe("one story told by several sites", () => {
  const item = (title: string, site: string): FeedItem => ({ time: "09:00", title, summary: "", sources: [{ url: `https://${site}/${encodeURIComponent(title)}` }], tags: [] });
  const items = [
    item("Valtrex Semiconductor lifts guidance on data-centre demand", "harborledger.com"),
    item("Skerrow Bank offshore wind farm reaches final investment decision", "gridline.example"),
    item("Data-centre demand lifts Valtrex Semiconductor guidance - Reuters", "reuters.example"),
    item("Valtrex Semiconductor raises guidance as data-centre demand grows", "techcurrent.example"),
  ];

  it("shows the first telling with +N sites, which opens the others; a site's filter shows the stories it tells", async () => {
    render(<AggregatedFeed items={items} />);
    await waitFor(() => expect(titles()).toEqual([items[0].title, items[1].title]), eventually);
    const more = screen.getByRole("button", { name: "+2 sites" });
    expect(more.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(more);
    expect(more.getAttribute("aria-expanded")).toBe("true");
    const others = screen.getByRole("list", { name: "The same story from other sites" });
    expect(within(others).getAllByRole("link").map((link) => link.textContent)).toEqual([items[2].title, items[3].title]);
    // Reuters told only this story: its filter shows the story's row.
    fireEvent.click(chip(/^reuters\.example/));
    await waitFor(() => expect(titles()).toEqual([items[0].title]), eventually);
    fireEvent.click(chip(/^gridline\.example/));
    await waitFor(() => expect(titles()).toEqual([items[1].title]), eventually);
  });
});
