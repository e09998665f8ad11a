// @vitest-environment node
// Build settings: development defaults point at the local service; a release build has no
// default for the two settings that sign-in needs, and says so.
import { describe, expect, it } from "vitest";
import { buildSettings, releaseSettingWarnings } from "../vite.config";

describe("build settings", () => {
  it("development defaults point at the local service", () => {
    expect(buildSettings("production", {})).toMatchObject({ PUBLIC_APP_URL: "http://127.0.0.1:8787", GOOGLE_CLIENT_ID: "kestrane-dev", GOOGLE_AUTH_HOST: "" });
    expect(releaseSettingWarnings("production", buildSettings("production", {}))).toEqual([]);
  });

  it.each<[string, Record<string, string>, string[]]>([
    ["neither setting", {}, ["PUBLIC_APP_URL", "GOOGLE_CLIENT_ID"]],
    ["only the client id", { GOOGLE_CLIENT_ID: "123.apps" }, ["PUBLIC_APP_URL"]],
    ["an empty client id", { PUBLIC_APP_URL: "https://kestrane.app", GOOGLE_CLIENT_ID: " " }, ["GOOGLE_CLIENT_ID"]],
    ["both", { PUBLIC_APP_URL: "https://kestrane.app", GOOGLE_CLIENT_ID: "123.apps" }, []],
  ])("a release build with %s warns about the missing ones", (_name, env, missing) => {
    const settings = buildSettings("release", env);
    expect(settings.GOOGLE_CLIENT_ID).toBe(env.GOOGLE_CLIENT_ID ?? "");
    expect(settings.PUBLIC_APP_URL).toBe(env.PUBLIC_APP_URL ?? "");
    expect(settings.GOOGLE_AUTH_HOST).toBe("https://accounts.google.com");
    const warnings = releaseSettingWarnings("release", settings);
    expect(warnings).toHaveLength(missing.length);
    missing.forEach((name, i) => expect(warnings[i]).toMatch(new RegExp(`^warning: release build without ${name}: .*set ${name} in the environment$`)));
  });
});
