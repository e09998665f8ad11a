// @vitest-environment node
import { describe, expect, it } from "vitest";
import { tagTint } from "../base/TagChip";

describe("tag tints", () => {
  it.each([
    ["blue", "blue", "blue"],
    ["gray", "gray", "gray"],
    ["purple", "purple", "purple"],
    ["green", "green", "green"],
    ["red", null, "gray"],
    ["Blue", null, "gray"],
    ["", null, "gray"],
    [undefined, null, "gray"],
    [7, null, "gray"],
  ])("draws %j untinted-by-default as %j, grey-by-default as %j", (color, untinted, gray) => {
    expect(tagTint(color, "untinted")).toBe(untinted);
    expect(tagTint(color, "gray")).toBe(gray);
  });
});
