// @vitest-environment node
// The download page links only files that the release tool publishes under latest/, for the
// platforms that the latest release's manifest names, and recommends the platform it runs on.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { latestReleasePlatforms, PLATFORMS, platformOf, releasedPlatforms, releaseFileUrl } from "../pages/releaseFiles";

const releaseTool = readFileSync(resolve(__dirname, "../../packaging/release"), "utf8");

describe("release files", () => {
  it.each(PLATFORMS.filter((platform) => platform.id !== "macos").flatMap((platform) => platform.files.map((file) => [platform.target, file.fileName])))(
    "%s: %s is a file that packaging/release writes to latest/, under the manifest entry the page looks for",
    (target, fileName) => {
      expect(releaseTool).toContain(`"${fileName}"`);
      expect(releaseTool).toContain(`"${target}"`);
    },
  );

  it("links the latest folder of the release storage", () => {
    expect(releaseFileUrl("Kestrane-latest-linux.deb", "https://downloads.example.com/")).toBe(
      "https://downloads.example.com/kestrane/releases/latest/Kestrane-latest-linux.deb",
    );
  });

  it.each<[string, unknown, string[]]>([
    ["a Linux-only release", { version: "0.0.33", platforms: { "linux-x86_64": { url: "u", signature: "s" } } }, ["linux"]],
    [
      "Linux and Windows",
      { platforms: { "windows-x86_64": { url: "u", signature: "s" }, "linux-x86_64": { url: "u", signature: "s" } } },
      ["windows", "linux"],
    ],
    ["an entry without an address, or not an object", { platforms: { "linux-x86_64": {}, "windows-x86_64": "x" } }, []],
    ["an unknown target", { platforms: { "freebsd-x86_64": { url: "u" } } }, []],
    ["the dynamic form names no platform", { version: "1.0.0", url: "u", signature: "s" }, []],
    ["not a manifest", null, []],
    ["platforms as a list", { platforms: [{ url: "u" }] }, []],
  ])("%s", (_name, manifest, platforms) => {
    expect([...releasedPlatforms(manifest)]).toEqual(platforms);
  });

  it.each<[string, { userAgent: string; userAgentData?: { platform?: string; mobile?: boolean } }, string | null]>([
    ["Windows", { userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/131.0 Safari/537.36" }, "windows"],
    ["macOS", { userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15" }, "macos"],
    ["the desktop window on Linux", { userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)" }, "linux"],
    ["Android is no desktop", { userAgent: "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Mobile Safari/537.36" }, null],
    ["an iPad", { userAgent: "Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148" }, null],
    ["client hints alone", { userAgent: "Mozilla/5.0", userAgentData: { platform: "Windows", mobile: false } }, "windows"],
    ["nothing known", { userAgent: "" }, null],
  ])("%s", (_name, browser, platform) => {
    expect(platformOf(browser)).toBe(platform);
  });
});

describe("reading the latest release", () => {
  afterEach(() => vi.unstubAllGlobals());
  const answer = (body: string, status = 200) => vi.stubGlobal("fetch", vi.fn(async () => new Response(body, { status })));

  it("asks the manifest's address and names the platforms it holds", async () => {
    answer(JSON.stringify({ platforms: { "linux-x86_64": { url: "u", signature: "s" } } }));
    expect([...(await latestReleasePlatforms("https://downloads.example.com"))]).toEqual(["linux"]);
    expect(vi.mocked(fetch).mock.calls[0][0]).toBe("https://downloads.example.com/kestrane/releases/latest/kestrane-latest.json");
  });

  it.each<[string, () => void, RegExp]>([
    ["a missing manifest", () => answer("Not found", 404), /answered 404/],
    ["a body that is not JSON", () => answer("<html>"), /JSON/],
    ["a body past 64 KiB, read no further", () => answer(" ".repeat(70_000) + "{}"), /too large/],
  ])("%s is an error", async (_name, setUp, message) => {
    setUp();
    await expect(latestReleasePlatforms("https://downloads.example.com")).rejects.toThrow(message);
  });
});
