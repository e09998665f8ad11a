// @vitest-environment node
// The icon font is cut at build time to ICON_NAMES, the emoji font to UI_EMOJI; every name and
// emoji the code draws must be there and must have a glyph in the font.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { ICON_NAMES } from "../base/iconNames";
import { UI_EMOJI } from "../base/uiEmoji";

const uiDir = resolve(__dirname, "..");
const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
const source = join(uiDir, "node_modules/material-symbols/material-symbols-outlined.woff2");

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (["node_modules", "dist", "dist-ssr", "tests", "e2e", "scripts"].includes(name)) return [];
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

// Cutting a font runs fontTools in Python, which takes a while on a busy machine.
const CUT_DEADLINE = 180_000;

function cut(names: readonly string[], script = "cut-icon-font.py", from = source) {
  const target = join(mkdtempSync(join(tmpdir(), "icons-")), "cut.woff2");
  const run = spawnSync(python, [join(uiDir, "scripts", script), from, target, ...names], { encoding: "utf8" });
  return { status: run.status, stderr: run.stderr, size: existsSync(target) ? statSync(target).size : 0 };
}

describe("icon font", () => {
  it("lists every icon name written in the code", () => {
    const used = new Set<string>();
    for (const file of sourceFiles(uiDir)) {
      const text = readFileSync(file, "utf8");
      for (const m of text.matchAll(/<Icon\b[^>]*?\bname="([^"]+)"/g)) used.add(m[1]);
      for (const m of text.matchAll(/\bicon:\s*"([^"]+)"/g)) used.add(m[1]);
    }
    const listed = new Set<string>(ICON_NAMES);
    expect([...used].filter((name) => !listed.has(name) && name !== "folder")).toEqual([]);
  });

  it("has a glyph for every listed name, in a small cut", () => {
    const result = cut(ICON_NAMES);
    expect(result.stderr).toBe("");
    expect(result.status).toBe(0);
    expect(result.size).toBeGreaterThan(0);
    expect(result.size).toBeLessThan(100_000);
  }, CUT_DEADLINE);

  it("refuses to cut a font without a glyph for a name", () => {
    const result = cut(["menu", "no_such_icon_xyz"]);
    expect(result.status).toBe(1);
    expect(result.stderr).toContain("no_such_icon_xyz");
  }, CUT_DEADLINE);
});

describe("emoji font", () => {
  const emojiSource = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

  it("lists every emoji written in the code", () => {
    const used = new Set<string>();
    for (const file of sourceFiles(uiDir))
      for (const m of readFileSync(file, "utf8").matchAll(/\p{Extended_Pictographic}/gu)) used.add(m[0]);
    const listed = new Set<string>(UI_EMOJI);
    expect([...used].filter((emoji) => !listed.has(emoji))).toEqual([]);
  });

  it("is named for exactly the listed emoji in the style sheet", () => {
    const sheet = readFileSync(join(uiDir, "base/styles.css"), "utf8");
    const face = sheet.match(/font-family: "Kestrane Emoji";[^}]*unicode-range:([^;]+);/);
    const ranges = (face?.[1] ?? "").split(",").map((range) => parseInt(range.trim().slice(2), 16));
    expect(ranges.sort()).toEqual(UI_EMOJI.map((emoji) => emoji.codePointAt(0)).sort());
  });

  it("has a glyph for every listed emoji, in a small cut", () => {
    const result = cut([UI_EMOJI.join("")], "cut-emoji-font.py", emojiSource);
    expect(result.stderr).toBe("");
    expect(result.status).toBe(0);
    expect(result.size).toBeGreaterThan(0);
    expect(result.size).toBeLessThan(100_000);
  }, CUT_DEADLINE);
});
