import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { json, renderFrame, stubService } from "./frameHarness";

// The calendar page fails while drawing, as a page does on a record it cannot read.
const failing = vi.hoisted(() => ({ calendar: true }));
vi.mock("../pages/CalendarPage", () => ({
  CalendarPage: () => {
    if (failing.calendar) throw new Error("calendar failed to draw");
    return <h1>Calendar drawn</h1>;
  },
}));

const ERROR_TEXT = "Application error: a client-side exception has occurred (see the browser console for more information).";

beforeEach(() => {
  failing.calendar = true;
  stubService(() => json(200, {}));
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.unstubAllGlobals());

describe("error page", () => {
  it("takes the place of a page that throws; frame and sidebar stay and still navigate", async () => {
    const frame = renderFrame("/calendar");
    expect(screen.getByRole("alert").textContent).toBe(ERROR_TEXT);
    const sidebar = screen.getByRole("complementary", { name: "Sidebar" });
    expect(document.querySelector(".content-column")?.contains(screen.getByRole("alert"))).toBe(true);
    expect(screen.queryByRole("button", { name: "Help Center" })).toBeNull();

    fireEvent.click(screen.getByRole("link", { name: "Overview" }));
    await waitFor(() => expect(frame.path()).toBe("/"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Help Center" })).toBeTruthy();
    expect(screen.getByRole("complementary", { name: "Sidebar" })).toBe(sidebar);
  });

  it("gives a page a fresh start when it is opened again", async () => {
    const frame = renderFrame("/calendar");
    expect(screen.getByRole("alert")).toBeTruthy();
    fireEvent.click(screen.getByRole("link", { name: "Overview" }));
    await waitFor(() => expect(frame.path()).toBe("/"));
    failing.calendar = false;
    fireEvent.click(screen.getByRole("link", { name: "Calendar" }));
    await screen.findByRole("heading", { name: "Calendar drawn" });
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
