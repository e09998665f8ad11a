import { afterEach, describe, expect, it } from "vitest";
import { invoke, isDesktopShell, listen, openUrl, type ShellEvent } from "../shell/desktopShell";
import { installFakeShell, removeFakeShell } from "./fakeShell";

afterEach(removeFakeShell);

describe("desktop shell bridge", () => {
  it("is absent in a plain browser", async () => {
    expect(isDesktopShell()).toBe(false);
    await expect(invoke("plugin:deep-link|get_current")).rejects.toThrow("not available");
  });

  it("resolves commands and turns refusals (error texts) into Errors", async () => {
    const shell = installFakeShell({ "plugin:opener|open_url": () => null });
    expect(isDesktopShell()).toBe(true);
    await openUrl("https://example.com/a?b=c");
    expect(shell.calls).toEqual([["plugin:opener|open_url", { url: "https://example.com/a?b=c" }]]);
    const refused = invoke("plugin:dialog|confirm", { message: "x" });
    await expect(refused).rejects.toBeInstanceOf(Error);
    await expect(refused).rejects.toThrow("command plugin:dialog|confirm not allowed");
  });

  it("listens through a registered callback and unlistens once", async () => {
    const shell = installFakeShell({ "plugin:event|listen": () => 7, "plugin:event|unlisten": () => null });
    const seen: ShellEvent<string[]>[] = [];
    const unlisten = await listen<string[]>("deep-link://new-url", (event) => seen.push(event));

    const [cmd, args] = shell.calls[0];
    expect(cmd).toBe("plugin:event|listen");
    expect(args).toMatchObject({ event: "deep-link://new-url", target: { kind: "Any" } });
    const callback = shell.callbacks.get(args!.handler as number)!;
    callback({ event: "deep-link://new-url", id: 7, payload: ["kestrane://auth/callback?code=abc"] });
    expect(seen.map((e) => e.payload)).toEqual([["kestrane://auth/callback?code=abc"]]);

    await unlisten();
    await unlisten();
    expect(shell.eventInternals.unregisterListener).toHaveBeenCalledTimes(1);
    expect(shell.eventInternals.unregisterListener).toHaveBeenCalledWith("deep-link://new-url", 7);
    expect(shell.calls.filter(([c]) => c === "plugin:event|unlisten")).toEqual([
      ["plugin:event|unlisten", { event: "deep-link://new-url", eventId: 7 }],
    ]);
    expect(shell.callbacks.size).toBe(0);
  });

  it("drops its callback when listening is refused", async () => {
    const shell = installFakeShell({});
    await expect(listen("deep-link://new-url", () => {})).rejects.toThrow("not allowed");
    expect(shell.callbacks.size).toBe(0);
  });
});
