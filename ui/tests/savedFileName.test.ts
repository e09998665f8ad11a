// @vitest-environment node
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import type { CalendarEvent, Topic } from "../api/records";
import { eventFileName } from "../pages/calendarIcs";
import { MAX_SAVED_FILE_NAME_BYTES } from "../shell/savedFileName";
import { topicFileName } from "../topic/topicExport";

// One table with the shell's tests: each name proposed here is one that the shell's check accepts.
const table = JSON.parse(readFileSync(resolve(__dirname, "../../common/tests/saved_file_names.json"), "utf8")) as {
  maxBytes: number;
  proposed: { title: string; topic: string; event: string }[];
  refused: string[];
};

describe("saved file names", () => {
  it("has the shell's limit", () => expect(MAX_SAVED_FILE_NAME_BYTES).toBe(table.maxBytes));

  it.each(table.proposed.map((c) => [c.title.slice(0, 24), c] as const))("proposes the shared names for %j", (_, c) => {
    expect(topicFileName({ name: c.title } as Topic)).toBe(c.topic);
    expect(eventFileName({ title: c.title, time: "2026-12-20", topic_name: "", tags: [] } as CalendarEvent)).toBe(c.event);
  });

  it("never proposes a name that the shell refuses", () => {
    const proposed = new Set(table.proposed.flatMap((c) => [c.topic, c.event]));
    for (const name of table.refused) {
      expect(proposed.has(name)).toBe(false);
      const stem = name.replace(/\.(md|ics)$/, "");
      expect(topicFileName({ name: stem } as Topic)).not.toBe(name);
      expect(eventFileName({ title: stem, time: "", topic_name: "", tags: [] } as CalendarEvent)).not.toBe(name);
    }
  });

  it("cuts long titles by UTF-8 bytes between code points, in every script", () => {
    const bytes = (text: string) => new TextEncoder().encode(text).length;
    for (const letter of ["a", "é", "中", "𝐀", "ж", "ह"]) {
      for (let length = 30; length <= 130; length += 7) {
        const title = letter.repeat(length);
        for (const [name, extension] of [
          [topicFileName({ name: title } as Topic), ".md"],
          [eventFileName({ title } as CalendarEvent), ".ics"],
        ]) {
          if (bytes(title + extension) <= table.maxBytes) expect(name).toBe(title + extension);
          else expect(bytes(name)).toBeGreaterThan(table.maxBytes - bytes(letter));
          expect(bytes(name)).toBeLessThanOrEqual(table.maxBytes);
          expect(() => encodeURIComponent(name)).not.toThrow(); // no lone surrogate
          expect(name.endsWith(extension)).toBe(true);
        }
      }
    }
  });
});
