import { beforeEach, describe, expect, it } from "vitest";
import { keepZoom, readZoom, zoomAfter, zoomStepOfKey } from "../session/zoom";

describe("zoom levels", () => {
  it.each([
    [1, "in", 1.1],
    [1, "out", 0.9],
    [3, "in", 3],
    [0.5, "out", 0.5],
    [1.3, "in", 1.5], // between two levels: the next one up
    [1.3, "out", 1.25],
    [2.5, "reset", 1],
  ] as const)("%s, %s → %s", (level, step, after) => {
    expect(zoomAfter(level, step)).toBe(after);
  });

  it.each([
    [{ key: "=", ctrlKey: true }, "in"],
    [{ key: "+", ctrlKey: true }, "in"],
    [{ key: "-", ctrlKey: true }, "out"],
    [{ key: "0", ctrlKey: true }, "reset"],
    [{ key: "0", metaKey: true }, "reset"],
    [{ key: "=", ctrlKey: false }, null],
    [{ key: "=", ctrlKey: true, altKey: true }, null],
    [{ key: "k", ctrlKey: true }, null],
  ])("key %o asks for %s", (key, step) => {
    expect(zoomStepOfKey({ ctrlKey: false, metaKey: false, altKey: false, ...key })).toBe(step);
  });
});

describe("the kept level", () => {
  beforeEach(() => localStorage.clear());

  it("is kept per account, and unreadable values read as Actual Size", () => {
    keepZoom("7", 1.5);
    expect(readZoom("7")).toBe(1.5);
    expect(readZoom("8")).toBe(1);
    expect(readZoom(null)).toBe(1);
    for (const bad of ["NaN", "9", "0.1", "wide", ""]) {
      localStorage.setItem("zoom:7", bad);
      expect(readZoom("7")).toBe(1);
    }
  });
});
