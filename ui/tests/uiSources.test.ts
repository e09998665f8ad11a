// @vitest-environment node
import { mkdirSync, mkdtempSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, expect, it } from "vitest";
import { newerSource } from "../scripts/uiSources.mjs";

let dir = "";
afterEach(() => rmSync(dir, { recursive: true, force: true }));

it("finds a source changed after the build, and only sources count", () => {
  dir = mkdtempSync(join(tmpdir(), "ui-sources-"));
  const file = (path: string, seconds: number) => {
    mkdirSync(join(dir, path, ".."), { recursive: true });
    writeFileSync(join(dir, path), "x");
    utimesSync(join(dir, path), seconds, seconds);
  };
  file("dist/index.html", 1000);
  file("topic/TopicPage.tsx", 900);
  file("index.html", 900);
  file("tests/later.test.ts", 2000); // tests and e2e files are not built into dist
  file("e2e/later.spec.ts", 2000);
  file("README.md", 2000); // nor documents at the top
  expect(newerSource(dir, join(dir, "dist/index.html"))).toBeNull();
  file("topic/topic.css", 1500);
  expect(newerSource(dir, join(dir, "dist/index.html"))).toBe(join(dir, "topic/topic.css"));
  expect(newerSource(dir, join(dir, "dist/missing.html"))).toBeNull();
});
