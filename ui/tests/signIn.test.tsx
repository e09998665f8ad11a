import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AuthProvider } from "../session/AuthProvider";
import { DeepLinkListener } from "../session/DeepLinkListener";
import { leavePage } from "../session/leavePage";
import { startSignIn } from "../session/signIn";
import { installFakeShell, removeFakeShell } from "./fakeShell";
import { captureConsole, json, renderFrame, stubService } from "./frameHarness";

const settings = vi.hoisted(() => ({ clientId: "kestrane-dev" }));
vi.mock("../settings", async (original) => {
  const real = await original<typeof import("../settings")>();
  return {
    ...real,
    PUBLIC_APP_URL: "http://127.0.0.1:8787",
    GOOGLE_AUTH_HOST: "https://accounts.example",
    get GOOGLE_CLIENT_ID() {
      return settings.clientId;
    },
  };
});
vi.mock("../session/leavePage", () => ({ leavePage: vi.fn() }));

const USER = { name: "Ada", email: "ada@example.com" };
const left = () => vi.mocked(leavePage).mock.calls.map(([url]) => url);

beforeEach(() => {
  settings.clientId = "kestrane-dev";
  vi.mocked(leavePage).mockClear();
});
afterEach(() => {
  removeFakeShell();
  vi.unstubAllGlobals();
});

describe("starting the sign-in", () => {
  it("in a browser goes to the authorization page with a fresh state nonce", () => {
    startSignIn();
    startSignIn();
    const [first, second] = left().map((u) => new URL(u));
    expect(first.origin + first.pathname).toBe("https://accounts.example/o/oauth2/v2/auth");
    expect([...first.searchParams.keys()]).toEqual(["client_id", "redirect_uri", "response_type", "scope", "state"]);
    expect(left()[0]).toContain("scope=openid%20email%20profile");
    expect(first.searchParams.get("client_id")).toBe("kestrane-dev");
    expect(first.searchParams.get("redirect_uri")).toBe(`${window.location.origin}/auth/callback`);
    expect(first.searchParams.get("response_type")).toBe("code");
    expect(first.searchParams.get("state")).toMatch(/^[0-9a-f]{32}$/);
    expect(second.searchParams.get("state")).not.toBe(first.searchParams.get("state"));
  });

  it("in the desktop shell opens the system browser with an app_login state", async () => {
    const shell = installFakeShell({ "plugin:opener|open_url": () => null });
    startSignIn();
    await waitFor(() => expect(shell.calls).toHaveLength(1));
    const [cmd, args] = shell.calls[0];
    expect(cmd).toBe("plugin:opener|open_url");
    const url = new URL(args!.url as string);
    expect(url.searchParams.get("state")).toMatch(/^app_login\.[0-9a-f]{32}$/);
    expect(url.searchParams.get("redirect_uri")).toBe("http://127.0.0.1:8787/auth/callback");
    expect(left()).toEqual([]);
  });

  it("without a client id only alerts", () => {
    settings.clientId = "";
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    startSignIn();
    expect(alert).toHaveBeenCalledWith("Google Client ID is not configured");
    expect(left()).toEqual([]);
  });
});

describe("callback page", () => {
  /** Starts a browser sign-in and returns the state it remembered. */
  function browserState(): string {
    startSignIn();
    return new URL(left().at(-1)!).searchParams.get("state")!;
  }

  it("exchanges a code whose state matches, signs in and goes home", async () => {
    const state = browserState();
    const requests = stubService((path) =>
      path === "/api/auth/google" ? json(200, { access_token: "tok-9", user: USER }) : json(200, { roots: [] }),
    );
    const lines = captureConsole();
    const frame = renderFrame(`/auth/callback?code=c%2F1&state=${state}&scope=email`);
    await waitFor(() => expect(frame.path()).toBe("/"));
    const exchanges = requests.filter((r) => r.path === "/api/auth/google");
    expect(exchanges).toEqual([
      {
        path: "/api/auth/google",
        method: "POST",
        headers: { "content-type": "application/json" },
        body: { code: "c/1", redirect_uri: `${window.location.origin}/auth/callback` },
      },
    ]);
    expect(localStorage.getItem("token")).toBe("tok-9");
    await screen.findByText("Ada");
    expect(lines.join("\n")).not.toMatch(/c\/1|tok-9/);
  });

  it.each([
    ["a state this page did not start", "forged"],
    ["no state", ""],
  ])("refuses a code with %s", async (_name, state) => {
    browserState();
    const requests = stubService(() => json(200, { access_token: "tok", user: USER }));
    const lines = captureConsole();
    const frame = renderFrame(`/auth/callback?code=attacker&state=${state}`);
    await waitFor(() => expect(frame.path()).toBe("/"));
    expect(requests.filter((r) => r.path === "/api/auth/google")).toEqual([]);
    expect(lines.some((l) => l.startsWith("Sign-in refused:"))).toBe(true);
    expect(localStorage.getItem("token")).toBeNull();
  });

  it.each([
    ["a failed status", () => json(400, { detail: "bad code" }), "Failed to exchange code"],
    ["a transport failure", () => Promise.reject(new TypeError("Failed to fetch")), "Error exchanging code: Failed to fetch"],
    ["an answer that is not JSON", () => new Response("<html>", { status: 200 }), "Error exchanging code:"],
  ])("after %s logs, stays signed out and goes home", async (_name, reply, line) => {
    const state = browserState();
    stubService((path) => (path === "/api/auth/google" ? reply() : json(200, {})));
    const lines = captureConsole();
    const frame = renderFrame(`/auth/callback?code=abc&state=${state}`);
    await waitFor(() => expect(frame.path()).toBe("/"));
    expect(lines.some((l) => l.startsWith(line))).toBe(true);
    expect(lines.join("\n")).not.toContain("abc");
    expect(localStorage.getItem("token")).toBeNull();
  });

  it("hands a desktop start to the application with code and state", async () => {
    const requests = stubService(() => json(200, {}));
    const frame = renderFrame("/auth/callback?code=4%2F0Ab%2Bx&state=app_login.0123");
    await waitFor(() => expect(left()).toHaveLength(1));
    expect(left()[0]).toBe("kestrane://auth/callback?code=4%2F0Ab%2Bx&state=app_login.0123");
    expect(new URL(left()[0]).searchParams.get("code")).toBe("4/0Ab+x");
    expect(frame.path()).toBe("/auth/callback?code=4%2F0Ab%2Bx&state=app_login.0123");
    expect(requests.filter((r) => r.path === "/api/auth/google")).toEqual([]);
    expect(screen.getByRole("status")).toBeTruthy();
  });

  it("without a code keeps its spinner and sends nothing", async () => {
    const requests = stubService(() => json(200, {}));
    const frame = renderFrame("/auth/callback?error=access_denied&state=x");
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(frame.path()).toBe("/auth/callback?error=access_denied&state=x");
    expect(requests.filter((r) => r.path === "/api/auth/google")).toEqual([]);
    expect(screen.getByRole("status")).toBeTruthy();
  });
});

describe("deep-link listener", () => {
  function renderListener() {
    return render(
      <AuthProvider>
        <DeepLinkListener />
      </AuthProvider>,
    );
  }

  async function desktopSignIn() {
    const shell = installFakeShell({
      "plugin:opener|open_url": () => null,
      "plugin:event|listen": () => 3,
      "plugin:event|unlisten": () => null,
    });
    startSignIn();
    await waitFor(() => expect(shell.calls.some(([c]) => c === "plugin:opener|open_url")).toBe(true));
    const url = shell.calls.find(([c]) => c === "plugin:opener|open_url")![1]!.url as string;
    return { shell, state: new URL(url).searchParams.get("state")! };
  }

  it("does nothing outside the desktop shell", async () => {
    const requests = stubService(() => json(200, {}));
    const lines = captureConsole();
    renderListener();
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(lines).toEqual([]);
    expect(requests).toEqual([]);
  });

  it("exchanges a linked code of its own sign-in and signs in, logging no secret", async () => {
    const { shell, state } = await desktopSignIn();
    const requests = stubService((path) =>
      path === "/api/auth/google" ? json(200, { access_token: "tok-7", user: USER }) : json(200, {}),
    );
    const lines = captureConsole();
    renderListener();
    await waitFor(() => expect(lines).toContain("Deep Link Listener ready"));
    act(() => shell.emit("deep-link://new-url", [`kestrane://auth/callback?code=abc&state=${state}`]));
    await waitFor(() => expect(localStorage.getItem("token")).toBe("tok-7"));
    expect(requests.filter((r) => r.path === "/api/auth/google")).toEqual([
      {
        path: "/api/auth/google",
        method: "POST",
        headers: { "content-type": "application/json" },
        body: { code: "abc", redirect_uri: "kestrane://auth/callback" },
      },
    ]);
    expect(lines).toEqual([
      "Initializing Deep Link Listener...",
      "Deep Link Listener ready",
      'Deep Link received: ["kestrane://auth/callback"]',
      "Auth code received:",
      `Login success: ${JSON.stringify(USER)}`,
    ]);
  });

  it("exchanges each matching URL and ignores the others", async () => {
    const { shell, state } = await desktopSignIn();
    const requests = stubService(() => json(200, { access_token: "t", user: USER }));
    const lines = captureConsole();
    renderListener();
    await waitFor(() => expect(lines).toContain("Deep Link Listener ready"));
    act(() =>
      shell.emit("deep-link://new-url", [
        `kestrane://auth/callback?code=one&state=${state}`,
        `kestrane://other/path?code=x&state=${state}`,
        `kestrane://auth/callback?state=${state}`,
        `kestrane://auth/callback?code=forged&state=app_login.ffff`,
        "kestrane://auth/callback?code=nostate",
        `kestrane://auth/callback?code=two&state=${state}`,
      ]),
    );
    await waitFor(() => expect(requests).toHaveLength(2));
    expect(requests.map((r) => (r.body as { code: string }).code)).toEqual(["one", "two"]);
    expect(lines.filter((l) => l.startsWith("Sign-in refused:"))).toHaveLength(2);
    expect(lines.join("\n")).not.toMatch(/one|two|forged|nostate/);
  });

  it.each([
    ["a failed status", () => new Response("invalid_grant", { status: 400 }), "Login failed: invalid_grant"],
    ["a transport failure", () => Promise.reject(new TypeError("Failed to fetch")), "Error exchanging code: Failed to fetch"],
  ])("after %s logs and stays signed out", async (_name, reply, line) => {
    const { shell, state } = await desktopSignIn();
    stubService(reply);
    const lines = captureConsole();
    renderListener();
    await waitFor(() => expect(lines).toContain("Deep Link Listener ready"));
    act(() => shell.emit("deep-link://new-url", [`kestrane://auth/callback?code=abc&state=${state}`]));
    await waitFor(() => expect(lines).toContain(line));
    expect(localStorage.getItem("token")).toBeNull();
  });

  it("logs a refused subscription and unsubscribes when unmounted", async () => {
    installFakeShell({});
    const lines = captureConsole();
    renderListener();
    await waitFor(() => expect(lines.some((l) => l.startsWith("Failed to initialize deep link listener:"))).toBe(true));

    removeFakeShell();
    const shell = installFakeShell({ "plugin:event|listen": () => 4, "plugin:event|unlisten": () => null });
    const view = renderListener();
    await waitFor(() => expect(lines).toContain("Deep Link Listener ready"));
    view.unmount();
    await waitFor(() => expect(shell.calls.map(([c]) => c)).toContain("plugin:event|unlisten"));
  });
});
