// @vitest-environment node
import { describe, expect, it } from "vitest";
import { feedKeyAction } from "../topic/useFeedKeys";

const key = (k: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean }> = {}) => ({
  key: k,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  ...mods,
});

describe("feedKeyAction", () => {
  it.each([
    // key, single-key shortcuts on, focus on the row itself, action
    ["j", true, true, "next"],
    ["k", true, false, "previous"],
    ["o", true, true, "open"],
    ["?", true, true, "shortcuts"],
    // u toggles the Unread filter from anywhere in the feed; m marks the focused row only.
    ["u", true, false, "unread"],
    ["m", true, true, "mark"],
    ["m", true, false, null],
    ["u", false, true, null],
    ["m", false, true, null],
    ["j", false, true, null],
    ["o", false, true, null],
    ["?", false, true, null],
    ["ArrowDown", false, true, "next"],
    ["ArrowUp", false, false, "previous"],
    ["Home", false, true, "first"],
    ["End", true, true, "last"],
    ["Enter", false, true, "open"],
    // Enter on a link inside the row follows that link.
    ["Enter", true, false, null],
    ["x", true, true, null],
    // A row's links are reached from the row and walked with the arrows; Escape goes back.
    ["ArrowRight", false, true, "links"],
    ["ArrowRight", false, false, "nextLink"],
    ["ArrowLeft", false, true, null],
    ["ArrowLeft", false, false, "previousLink"],
    ["Escape", false, false, "row"],
    ["Escape", false, true, null],
  ])("%s (single keys %s, on the row %s): %s", (k, singleKeys, onRow, action) => {
    expect(feedKeyAction(key(k), singleKeys, onRow)).toBe(action);
  });

  it("leaves keys with Ctrl, Meta or Alt to the browser", () => {
    for (const mods of [{ ctrlKey: true }, { metaKey: true }, { altKey: true }]) expect(feedKeyAction(key("j", mods), true, true)).toBeNull();
  });
});
