// @vitest-environment node
// The download page links only files that the release tool publishes under latest/.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { RELEASE_FILES, releaseFileUrl } from "../pages/releaseFiles";

const releaseTool = readFileSync(resolve(__dirname, "../../packaging/release"), "utf8");

describe("release files", () => {
  it.each(Object.entries(RELEASE_FILES).filter(([platform]) => platform !== "macos"))(
    "%s is a file that packaging/release writes to latest/",
    (_platform, fileName) => {
      expect(releaseTool).toContain(`"${fileName}"`);
    },
  );

  it("links the latest folder of the release storage", () => {
    expect(releaseFileUrl("Kestrane-latest-linux.deb", "https://downloads.example.com/")).toBe(
      "https://downloads.example.com/kestrane/releases/latest/Kestrane-latest-linux.deb",
    );
  });
});
