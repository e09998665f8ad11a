import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isServiceReachable } from "../api/serviceReach";
import { AuthProvider, useAuth } from "../session/AuthProvider";
import { captureConsole, json, stubService } from "./frameHarness";

let auth: ReturnType<typeof useAuth>;
function Probe() {
  auth = useAuth();
  return <div data-testid="state">{auth.isLoading ? "loading" : auth.isLoggedIn ? `in:${auth.user?.name}` : "out"}</div>;
}

const renderSession = () =>
  render(
    <AuthProvider>
      <Probe />
    </AuthProvider>,
  );

const USER = { name: "Ada", picture: "https://example.com/a.png", email: "ada@example.com" };

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe("start-up check", () => {
  it("restores a stored sign-in that the service accepts, with exactly one header", async () => {
    localStorage.setItem("token", "tok");
    localStorage.setItem("user", JSON.stringify(USER));
    const requests = stubService(() => json(200, { name: "Other" }));
    renderSession();
    expect(screen.getByTestId("state").textContent).toBe("loading");
    await waitFor(() => expect(screen.getByTestId("state").textContent).toBe("in:Ada"));
    expect(auth.user).toEqual(USER);
    expect(auth.token).toBe("tok");
    expect(requests).toEqual([{ path: "/api/users/me", method: "GET", headers: { authorization: "Bearer tok" }, body: undefined }]);
  });

  it.each([
    ["401", () => json(401, { detail: "expired" })],
    ["500", () => json(500, {})],
  ])("ends a stored sign-in on %s without an auth:unauthorized event", async (_name, reply) => {
    localStorage.setItem("token", "tok");
    localStorage.setItem("user", JSON.stringify(USER));
    stubService(reply);
    const events = vi.fn();
    window.addEventListener("auth:unauthorized", events);
    renderSession();
    await waitFor(() => expect(screen.getByTestId("state").textContent).toBe("out"));
    window.removeEventListener("auth:unauthorized", events);
    expect(localStorage.getItem("token")).toBeNull();
    expect(localStorage.getItem("user")).toBeNull();
    expect(events).not.toHaveBeenCalled();
  });

  it.each([
    ["a transport failure", () => Promise.reject(new TypeError("Failed to fetch"))],
    ["a gateway's 502", () => json(502, {})],
  ])("keeps a stored sign-in offline on %s, and checks it again once the service answers", async (_name, reply) => {
    localStorage.setItem("token", "tok");
    localStorage.setItem("user", JSON.stringify(USER));
    let answer: () => Response | Promise<Response> = reply;
    const requests = stubService(() => answer());
    renderSession();
    await waitFor(() => expect(screen.getByTestId("state").textContent).toBe("in:Ada"));
    expect(localStorage.getItem("token")).toBe("tok");
    await waitFor(() => expect(isServiceReachable()).toBe(false));

    // The service is back and has ended this sign-in meanwhile: the browser's online event probes it.
    answer = () => json(401, { detail: "expired" });
    window.dispatchEvent(new Event("online"));
    await waitFor(() => expect(screen.getByTestId("state").textContent).toBe("out"));
    expect(localStorage.getItem("token")).toBeNull();
    expect(requests.every((request) => request.path === "/api/users/me")).toBe(true);
  });

  it.each([
    ["only a token", { token: "tok" }, { token: "tok" }],
    ["an empty token", { token: "", user: JSON.stringify(USER) }, { token: "", user: JSON.stringify(USER) }],
    ["only a user", { user: JSON.stringify(USER) }, { user: JSON.stringify(USER) }],
  ])("with %s sends nothing, stays signed out and leaves storage alone", async (_name, stored, kept) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    const requests = stubService(() => json(200, {}));
    renderSession();
    await waitFor(() => expect(screen.getByTestId("state").textContent).toBe("out"));
    expect(requests).toEqual([]);
    expect({ ...localStorage }).toEqual(kept);
  });

  it.each([
    ["not JSON", "{not json"],
    ["null", "null"],
    ["a list", JSON.stringify([USER])],
    ["a text", JSON.stringify("Ada")],
    ["a number", "42"],
  ])("ends a sign-in whose stored user is %s, with a console line", async (_name, stored) => {
    localStorage.setItem("token", "tok");
    localStorage.setItem("user", stored);
    stubService(() => json(200, {}));
    const lines = captureConsole();
    renderSession();
    await waitFor(() => expect(screen.getByTestId("state").textContent).toBe("out"));
    expect(lines.filter((l) => l.startsWith("Failed to parse stored user:"))).toHaveLength(1);
    expect(lines.join("\n")).not.toContain("tok");
    expect(auth.token).toBeNull();
    expect(auth.user).toBeNull();
    expect({ ...localStorage }).toEqual({});
  });

  it("keeps a sign-in made while a failing check is still pending", async () => {
    localStorage.setItem("token", "old");
    localStorage.setItem("user", JSON.stringify(USER));
    let reject!: () => void;
    stubService(() => new Promise<Response>((resolve) => (reject = () => resolve(json(401, {})))));
    renderSession();
    act(() => auth.login("new", { name: "Bea" }));
    await act(async () => reject());
    await waitFor(() => expect(screen.getByTestId("state").textContent).toBe("in:Bea"));
    expect(localStorage.getItem("token")).toBe("new");
    expect(JSON.parse(localStorage.getItem("user")!)).toEqual({ name: "Bea" });
  });
});

describe("login and logout", () => {
  it("write and remove both keys without a request", async () => {
    const requests = stubService(() => json(200, {}));
    renderSession();
    await waitFor(() => expect(screen.getByTestId("state").textContent).toBe("out"));
    act(() => auth.login("tok", USER));
    expect(screen.getByTestId("state").textContent).toBe("in:Ada");
    expect(localStorage.getItem("token")).toBe("tok");
    expect(JSON.parse(localStorage.getItem("user")!)).toEqual(USER);
    act(() => auth.logout());
    expect(screen.getByTestId("state").textContent).toBe("out");
    expect(localStorage.length).toBe(0);
    expect(requests).toEqual([]);
  });

  it("useAuth outside the provider fails with its message", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow("useAuth must be used within an AuthProvider");
  });
});
