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

/** Success answers of the exchange that are not a token response: no sign-in, on both roads. */
const NO_TOKEN_RESPONSE_ANSWERS: Array<[string, unknown]> = [
  ["a 200 answer of {}", {}],
  ["an answer without a token", { user: USER }],
  ["an answer with an empty token", { access_token: "", user: USER }],
  ["an answer without a user", { access_token: "tok-x" }],
  ["an answer whose user is null", { access_token: "tok-x", user: null }],
  ["an answer whose user is a text", { access_token: "tok-x", user: "Ada" }],
  ["an answer that is a list", [{ access_token: "tok-x", user: USER }]],
];
const NO_TOKEN_LINE = "Error exchanging code: The answer carries no access token and user";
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

  it.each<[string, () => Response | Promise<Response>, string]>([
    ["a failed status", () => json(400, { detail: "bad code" }), "Failed to exchange code"],
    ["a 401", () => json(401, { detail: "Invalid code" }), "Failed to exchange code"],
    ["a transport failure", () => Promise.reject(new TypeError("Failed to fetch")), "Error exchanging code: Failed to fetch"],
    ["an answer that is not JSON", () => new Response("<html>", { status: 200 }), "Error exchanging code:"],
    ...NO_TOKEN_RESPONSE_ANSWERS.map(([name, body]) => [name, () => json(200, body), NO_TOKEN_LINE] as [string, () => Response, string]),
  ])("after %s logs, stays signed out and goes home", async (_name, reply, line) => {
    const state = browserState();
    stubService((path) => (path === "/api/auth/google" ? reply() : json(200, {})));
    const lines = captureConsole();
    const frame = renderFrame(`/auth/callback?code=abc&state=${state}`);
    await waitFor(() => expect(frame.path()).toBe("/"));
    expect(lines.filter((l) => l.startsWith(line))).toHaveLength(1);
    expect(lines.join("\n")).not.toMatch(/abc|tok-x|Login success/);
    expect({ ...localStorage }).toEqual({});
  });

  it("takes its state once: a second callback with the same state and a new code exchanges nothing", async () => {
    const state = browserState();
    const requests = stubService((path) =>
      path === "/api/auth/google" ? json(200, { access_token: "tok-1", user: USER }) : json(200, {}),
    );
    const lines = captureConsole();
    const first = renderFrame(`/auth/callback?code=first&state=${state}`);
    await waitFor(() => expect(first.path()).toBe("/"));
    first.unmount();
    localStorage.clear();
    const second = renderFrame(`/auth/callback?code=second&state=${state}`);
    await waitFor(() => expect(second.path()).toBe("/"));
    expect(requests.filter((r) => r.path === "/api/auth/google").map((r) => (r.body as { code: string }).code)).toEqual(["first"]);
    expect(lines.filter((l) => l.startsWith("Sign-in refused:"))).toHaveLength(1);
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

  it("exchanges each matching URL once and ignores the others", async () => {
    const { shell, state } = await desktopSignIn();
    startSignIn();
    const second = new URL(shell.calls.filter(([c]) => c === "plugin:opener|open_url")[1][1]!.url as string).searchParams.get("state")!;
    const requests = stubService(() => json(200, { access_token: "t", user: USER }));
    const lines = captureConsole();
    renderListener();
    await waitFor(() => expect(lines).toContain("Deep Link Listener ready"));
    act(() =>
      shell.emit("deep-link://new-url", [
        `kestrane://auth/callback?code=one&state=${state}`,
        `kestrane://other/path?code=x&state=${second}`,
        `kestrane://auth/callback?state=${second}`,
        `kestrane://auth/callback?code=forged&state=app_login.ffff`,
        "kestrane://auth/callback?code=nostate",
        `kestrane://auth/callback?code=again&state=${state}`,
        `kestrane://auth/callback?code=two&state=${second}`,
      ]),
    );
    await waitFor(() => expect(requests).toHaveLength(2));
    expect(requests.map((r) => (r.body as { code: string }).code)).toEqual(["one", "two"]);
    expect(lines.filter((l) => l.startsWith("Sign-in refused:"))).toHaveLength(3);
    expect(lines.join("\n")).not.toMatch(/one|two|again|forged|nostate/);
  });

  it("keeps its states in session storage: a reloaded UI completes the sign-in, once", async () => {
    const { shell, state } = await desktopSignIn();
    expect(sessionStorage.getItem("kestrane.desktopSignInStates")).toContain(state);
    // A reload: the modules start afresh, session storage stays.
    vi.resetModules();
    const { AuthProvider: FreshProvider } = await import("../session/AuthProvider");
    const { DeepLinkListener: FreshListener } = await import("../session/DeepLinkListener");
    const requests = stubService(() => json(200, { access_token: "tok-r", user: USER }));
    const lines = captureConsole();
    render(
      <FreshProvider>
        <FreshListener />
      </FreshProvider>,
    );
    await waitFor(() => expect(lines).toContain("Deep Link Listener ready"));
    const link = (code: string) => [`kestrane://auth/callback?code=${code}&state=${state}`];
    act(() => shell.emit("deep-link://new-url", link("first")));
    await waitFor(() => expect(localStorage.getItem("token")).toBe("tok-r"));
    act(() => shell.emit("deep-link://new-url", link("second")));
    await waitFor(() => expect(lines.filter((l) => l.startsWith("Sign-in refused:"))).toHaveLength(1));
    expect(requests.map((r) => (r.body as { code: string }).code)).toEqual(["first"]);
    expect(sessionStorage.getItem("kestrane.desktopSignInStates")).toBeNull();
  });

  it.each<[string, () => Response | Promise<Response>, string]>([
    ["a failed status", () => new Response("invalid_grant", { status: 400 }), "Login failed: invalid_grant"],
    ["a 401", () => json(401, { detail: "Invalid code" }), 'Login failed: {"detail":"Invalid code"}'],
    ["a transport failure", () => Promise.reject(new TypeError("Failed to fetch")), "Error exchanging code: Failed to fetch"],
    ["an answer that is not JSON", () => new Response("<html>", { status: 200 }), "Error exchanging code:"],
    ...NO_TOKEN_RESPONSE_ANSWERS.map(([name, body]) => [name, () => json(200, body), NO_TOKEN_LINE] as [string, () => Response, string]),
  ])("after %s logs and stays signed out", async (_name, reply, line) => {
    const { shell, state } = await desktopSignIn();
    stubService(reply);
    const lines = captureConsole();
    renderListener();
    await waitFor(() => expect(lines).toContain("Deep Link Listener ready"));
    act(() => shell.emit("deep-link://new-url", [`kestrane://auth/callback?code=abc&state=${state}`]));
    await waitFor(() => expect(lines.filter((l) => l.startsWith(line))).toHaveLength(1));
    expect(lines.join("\n")).not.toMatch(/tok-x|Login success/);
    expect({ ...localStorage }).toEqual({});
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
