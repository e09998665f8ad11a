import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CalendarEvent } from "../api/records";
import { captureConsole, json, renderFrame, stubService, type Exchange } from "./frameHarness";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("home field", () => {
  function openHome(answer: (body: unknown) => Response) {
    const requests = stubService((path, init) =>
      path === "/api/topics" && init.method === "POST" ? answer(JSON.parse(String(init.body))) : json(200, {}),
    );
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    const view = renderFrame("/");
    const field = screen.getByPlaceholderText("Ask anything") as HTMLInputElement;
    const creations = () => requests.filter((r: Exchange) => r.path === "/api/topics" && r.method === "POST");
    return { view, field, alert, creations };
  }

  it.each(["", "   ", "\t \u00a0"])("sends nothing on Enter with the blank text %j", async (text) => {
    const { field, creations } = openHome(() => json(200, { id: 1 }));
    fireEvent.change(field, { target: { value: text } });
    fireEvent.keyDown(field, { key: "Enter" });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(creations()).toEqual([]);
  });

  it("creates a top-level topic with the name as typed and opens its page", async () => {
    const { view, field, creations } = openHome(() => json(200, { id: 42 }));
    fireEvent.change(field, { target: { value: "  Solar Storms " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(view.path()).toBe("/topic/42"), { timeout: 5000 });
    expect(creations().map((r) => r.body)).toEqual([{ name: "  Solar Storms " }]);
  });

  it("a name over 200 characters (counted as the service does) is refused as it is typed, with its count, and not sent", async () => {
    const { field, creations } = openHome(() => json(200, { id: 1 }));
    // 200 characters, one of them outside the BMP (two UTF-16 units), plus blanks the service trims.
    const longest = `  ${"a".repeat(199)}\u{1F600} `;
    fireEvent.change(field, { target: { value: longest } });
    expect(field.getAttribute("aria-invalid")).toBeNull();
    fireEvent.change(field, { target: { value: `${longest}b` } });
    const message = document.getElementById(field.getAttribute("aria-describedby")!)!;
    expect(message.textContent).toBe("The name is 202 characters long; names can have at most 200.");
    expect(field.getAttribute("aria-invalid")).toBe("true");
    fireEvent.keyDown(field, { key: "Enter" });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(creations()).toEqual([]);
    fireEvent.change(field, { target: { value: longest } });
    expect(message.textContent).toBe("");
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(creations()).toHaveLength(1));
  });

  it.each([
    [409, { detail: '"Markets" already exists in this folder' }, 'Failed to create topic: "Markets" already exists in this folder'],
    [422, { detail: "Name must be at most 200 characters" }, "Failed to create topic: Name must be at most 200 characters"],
    [422, { detail: [{ loc: ["body", "name"], msg: "String too long" }] }, "Failed to create topic: String too long"],
    [500, { detail: "Internal server error" }, "Failed to create topic: Internal server error"],
    [500, "not json", "Failed to create topic: The service answered with status 500."],
    [0, "unreachable", "Failed to create topic: The service could not be reached."],
  ])("alerts the service's reason for a failed creation (%i %j) and keeps the text", async (status, answer, text) => {
    const lines = captureConsole();
    const { view, field, alert } = openHome(() => (status === 0 ? (Promise.reject(new TypeError("Failed to fetch")) as never) : json(status, answer)));
    fireEvent.change(field, { target: { value: "Markets" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(alert).toHaveBeenCalledWith(text), { timeout: 5000 });
    expect(lines.some((line) => line.startsWith("Failed to create topic:"))).toBe(true);
    expect(field.value).toBe("Markets");
    expect(view.path()).toBe("/");
  });
});

describe("calendar page", () => {
  const event = (time: string, title: string, tags: CalendarEvent["tags"] = []): CalendarEvent => ({
    time,
    title,
    topic_name: "Rates",
    tags,
  });

  function openCalendar(answer: () => Response) {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 0, 14, 10));
    stubService((path) => (path === "/api/calendar/events" ? answer() : json(200, {})));
    return renderFrame("/calendar");
  }

  it("places the events on their days and lists the first five", async () => {
    const events = [
      event("2026-01-14 09:00", "One", [{ label: "ECB", color: "blue" }, { label: "odd", color: "red" }]),
      event("2026-01-14T10:00:00Z", "Two"),
      event("2026-01-14", "Three"),
      event("2026-01-14 18:00", "Four"),
      event("2026-02-02 08:00", "Five"),
      event("2025-12-31 08:00", "Six"),
    ];
    openCalendar(() => json(200, events));
    expect(screen.getByText("Loading events...")).toBeTruthy();
    const day = await screen.findByText("14", { selector: ".calendar__day" }, { timeout: 5000 });
    expect(day.getAttribute("aria-current")).toBe("date");
    const cell = day.closest("li")!;
    expect(within(cell).getAllByTitle(/^Rates: /).map((box) => box.title)).toEqual([
      "Rates: One",
      "Rates: Two",
      "Rates: Three",
    ]);
    expect(within(cell).getByText("+1 more")).toBeTruthy();
    expect(document.querySelectorAll(".calendar__cell--blank")).toHaveLength(4); // 1 Jan 2026 is a Thursday

    const list = screen.getByRole("region", { name: "Upcoming Events from Your Topics" });
    const rows = within(list).getAllByRole("listitem");
    expect(rows.map((row) => row.querySelector(".calendar__row-date")!.textContent)).toEqual([
      "2026-01-14",
      "2026-01-14T10:00:00Z",
      "2026-01-14",
      "2026-01-14",
      "2026-02-02",
    ]);
    expect(within(rows[0]).getByText("odd").className).toBe("tag-chip tag-chip--gray tag-chip--compact");
    expect(within(rows[0]).getByText("ECB").className).toBe("tag-chip tag-chip--blue tag-chip--compact");
  });

  it("pages across the year end and comes back with Today", async () => {
    openCalendar(() => json(200, [event("2025-12-31 08:00", "Six")]));
    await screen.findByText("14", { selector: ".calendar__day" }, { timeout: 5000 });
    fireEvent.click(screen.getByRole("button", { name: "Previous month" }));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toMatch(/ 2025$/);
    expect(screen.getByTitle("Rates: Six")).toBeTruthy();
    expect(document.querySelector(".calendar__day--today")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Today" }));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toMatch(/ 2026$/);
    expect(document.querySelector(".calendar__day--today")!.textContent).toBe("14");
  });

  it.each([
    ["refused", () => json(500, { detail: "down" }), "down", "Failed to fetch calendar events: down"],
    ["unreachable", () => Promise.reject(new TypeError("Failed to fetch")), "The service could not be reached.", "Failed to fetch calendar events: Failed to fetch"],
  ])("a failed request (%s) says so instead of an empty month, and Try again loads the events", async (_kind, failing, reason, line) => {
    const lines = captureConsole();
    let answer: () => Response | Promise<Response> = failing as () => Response | Promise<Response>;
    openCalendar(() => answer() as Response);
    const notice = await screen.findByRole("alert", {}, { timeout: 5000 });
    expect(notice.textContent).toContain("The events could not be loaded");
    expect(notice.textContent).toContain(reason);
    expect(document.querySelector(".calendar__grid")).toBeNull();
    expect(screen.queryByText("Upcoming Events from Your Topics")).toBeNull();
    expect(lines).toContain(line);

    answer = () => json(200, [event("2026-01-14 09:00", "Back")]);
    fireEvent.click(within(notice).getByRole("button", { name: "Try again" }));
    expect(await screen.findByTitle("Rates: Back", {}, { timeout: 5000 })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
