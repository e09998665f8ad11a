import { describe, expect, it } from "vitest";
import { briefDue, briefText, changedBrief, DEFAULT_BRIEF, parseBrief, untilNextBrief, type BriefSetting } from "../alerts/dailyBrief";

const at = (day: number, hours: number, minutes = 0) => new Date(2026, 11, day, hours, minutes);
const brief = (change: Partial<BriefSetting>): BriefSetting => ({ on: true, at: "08:00", lastDay: null, ...change });
const MINUTE = 60_000;

describe("the daily brief's schedule", () => {
  it.each([
    ["off", brief({ on: false }), at(18, 9), false, null],
    ["before the time", brief({}), at(18, 7, 30), false, 30 * MINUTE],
    ["at the time", brief({}), at(18, 8), true, 0],
    ["later the same day, not yet given (the window was closed)", brief({ lastDay: "2026-12-17" }), at(18, 21), true, 0],
    ["given today", brief({ lastDay: "2026-12-18" }), at(18, 21), false, 11 * 60 * MINUTE],
    ["given yesterday, before today's time", brief({ lastDay: "2026-12-17" }), at(18, 6), false, 2 * 60 * MINUTE],
    ["across a month's end", brief({ lastDay: "2026-12-31", at: "00:30" }), at(31, 23), false, 90 * MINUTE],
  ])("%s", (_name, setting, now, due, wait) => {
    expect(briefDue(setting, now)).toBe(due);
    expect(untilNextBrief(setting, now)).toBe(wait);
  });

  it("does not give a brief at once when turned on, or moved to a time already past today", () => {
    const onLate = changedBrief(DEFAULT_BRIEF, { on: true }, at(18, 10));
    expect(briefDue(onLate, at(18, 10))).toBe(false);
    expect(briefDue(onLate, at(19, 8))).toBe(true);

    const onEarly = changedBrief(DEFAULT_BRIEF, { on: true }, at(18, 7));
    expect(briefDue(onEarly, at(18, 8))).toBe(true);

    // Given at 08:00, then moved to 20:00: the user asked for today's at the new time.
    const moved = changedBrief(brief({ lastDay: "2026-12-18" }), { at: "20:00" }, at(18, 12));
    expect(briefDue(moved, at(18, 20))).toBe(true);
    const movedBack = changedBrief(brief({ lastDay: null, at: "20:00" }), { at: "09:00" }, at(18, 12));
    expect(briefDue(movedBack, at(18, 12))).toBe(false);
  });

  it("reads a stored setting, the default for what is missing or malformed", () => {
    expect(parseBrief(undefined)).toEqual(DEFAULT_BRIEF);
    expect(parseBrief({ on: true, at: "7:5", lastDay: "yesterday" })).toEqual({ on: true, at: "08:00", lastDay: null });
    expect(parseBrief({ on: "yes", at: "23:59", lastDay: "2026-12-18" })).toEqual({ on: false, at: "23:59", lastDay: "2026-12-18" });
  });

  it.each([
    [0, 0, null],
    [1, 1, "1 topic has 1 new item"],
    [1, 5, "1 topic has 5 new items"],
    [3, 12, "3 topics have 12 new items"],
  ])("counts %i topics and %i items", (topics, items, text) => {
    expect(briefText(topics, items)).toBe(text);
  });
});
