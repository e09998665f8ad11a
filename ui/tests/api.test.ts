import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/apiRequest";
import * as api from "../api/operations";
import { resolveRoute } from "../base/routeTable";

interface Sent {
  path: string;
  method: string;
  headers: Record<string, string>;
  body: string | undefined;
}

let sent: Sent[];

/** Answers every request with the given status and body text, recording what was sent. */
function answer(status: number, body: string, contentType = "application/json") {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (path: string, init: RequestInit) => {
      sent.push({
        path,
        method: init.method ?? "GET",
        headers: init.headers as Record<string, string>,
        body: init.body as string | undefined,
      });
      return new Response(status === 204 ? null : body, { status, headers: { "Content-Type": contentType } });
    }),
  );
}

beforeEach(() => {
  sent = [];
  localStorage.clear();
});
afterEach(() => vi.unstubAllGlobals());

describe("operations send their method, path and body", () => {
  it.each<[string, () => Promise<unknown>, string, string, unknown]>([
    ["getTree", () => api.getTree(), "GET", "/api/tree", undefined],
    ["getTopic", () => api.getTopic(12), "GET", "/api/topics/12", undefined],
    ["createTopic top-level folder", () => api.createTopic({ name: "News", icon: "folder" }), "POST", "/api/topics", { name: "News", icon: "folder" }],
    ["createTopic in a folder", () => api.createTopic({ name: " a ", parent_id: 3 }), "POST", "/api/topics", { name: " a ", parent_id: 3 }],
    ["updateTopic", () => api.updateTopic(5, { parent_id: 2 }), "PATCH", "/api/topics/5", { parent_id: 2 }],
    ["deleteTopic", () => api.deleteTopic(5), "DELETE", "/api/topics/5", undefined],
    ["reorderTopics at the top level", () => api.reorderTopics([3, 1, 2]), "POST", "/api/topics/reorder", { topic_ids: [3, 1, 2] }],
    ["reorderTopics with null parent", () => api.reorderTopics([1], null), "POST", "/api/topics/reorder", { topic_ids: [1] }],
    ["reorderTopics in a folder", () => api.reorderTopics([2, 1], 9), "POST", "/api/topics/reorder", { topic_ids: [2, 1], parent_id: 9 }],
    ["getTopicConversation defaults", () => api.getTopicConversation(7), "GET", "/api/topics/7/conversations?limit=50&offset=0", undefined],
    ["sendTopicMessage", () => api.sendTopicMessage(7, "why?"), "POST", "/api/topics/7/chat", { message: "why?" }],
    ["clearTopicConversation", () => api.clearTopicConversation(7), "DELETE", "/api/topics/7/conversations", undefined],
    ["getSearchProgress", () => api.getSearchProgress(7), "GET", "/api/topics/7/search-progress", undefined],
    ["getCalendarEvents", () => api.getCalendarEvents(), "GET", "/api/calendar/events", undefined],
  ])("%s", async (_name, call, method, path, body) => {
    answer(200, "{}");
    await call();
    expect(sent).toHaveLength(1);
    expect(sent[0].method).toBe(method);
    expect(sent[0].path).toBe(path);
    expect(sent[0].headers["Content-Type"]).toBe("application/json");
    expect(sent[0].body === undefined ? undefined : JSON.parse(sent[0].body)).toEqual(body);
  });
});

describe("ids in request paths", () => {
  /** The path a browser would request for what the code passed to fetch. */
  const requested = (path: string) => new URL(path, "http://127.0.0.1").pathname;

  it.each([
    ["/topic/17", "17", "/api/topics/17"],
    ["/topic/..%2Ftree", "..%2Ftree", "/api/topics/..%252Ftree"],
    ["/topic/%2e%2e%2Fapi%2Ftree", "%2e%2e%2Fapi%2Ftree", "/api/topics/%252e%252e%252Fapi%252Ftree"],
    ["/topic/%00", "%00", "/api/topics/%2500"],
    ["/topic/a%20b", "a%20b", "/api/topics/a%2520b"],
    ["/topic/a b", "a b", "/api/topics/a%20b"],
    ["/topic/%E0%A4%A", "%E0%A4%A", "/api/topics/%25E0%25A4%25A"],
  ])("the route %s gives the id %j, fetched only at %s", async (location, id, path) => {
    const { route, params } = resolveRoute(location);
    expect(route.pattern).toBe("/topic/[id]");
    expect(params.id).toBe(id);
    answer(200, "{}");
    await api.getTopic(params.id);
    expect(sent.map((r) => requested(r.path))).toEqual([path]);
  });

  it.each([
    ["../tree", "/api/topics/..%2Ftree"],
    ["a/b?c#d", "/api/topics/a%2Fb%3Fc%23d"],
    ["..\\tree", "/api/topics/..%5Ctree"],
    ["\u0000", "/api/topics/%00"],
    [" 1 ", "/api/topics/%201%20"],
  ])("every topic operation sends the id %j as one segment", async (id, base) => {
    answer(200, "{}");
    await api.getTopic(id);
    await api.updateTopic(id, { name: "x" });
    await api.deleteTopic(id);
    await api.getTopicConversation(id);
    await api.sendTopicMessage(id, "hi");
    await api.clearTopicConversation(id);
    await api.getSearchProgress(id);
    expect(sent.map((r) => requested(r.path))).toEqual([
      base,
      base,
      base,
      `${base}/conversations`,
      `${base}/chat`,
      `${base}/conversations`,
      `${base}/search-progress`,
    ]);
  });

  it.each(["", ".", ".."])("refuses the id %j without a request", async (id) => {
    answer(200, "{}");
    await expect(api.getTopic(id)).rejects.toThrow("Not a topic id");
    await expect(api.deleteTopic(id)).rejects.toThrow("Not a topic id");
    expect(sent).toEqual([]);
  });
});

describe("apiRequest", () => {
  it.each([
    ["no stored token", null, undefined],
    ["an empty stored token", "", undefined],
    ["a stored token", "tok-1", "Bearer tok-1"],
  ])("with %s sends Authorization %s", async (_name, token, expected) => {
    if (token !== null) localStorage.setItem("token", token);
    answer(200, "[]");
    await api.getTree();
    expect(sent[0].headers.Authorization).toBe(expected);
  });

  it.each([
    [200, ""],
    [204, ""],
  ])("completes a %i answer with an empty body with an empty object", async (status, body) => {
    answer(status, body);
    await expect(api.getTopicConversation(1)).resolves.toEqual({});
  });

  it("parses a success answer's JSON", async () => {
    answer(200, '{"roots":[{"id":1,"name":"A","icon":"folder"}]}');
    await expect(api.getTree()).resolves.toEqual({ roots: [{ id: 1, name: "A", icon: "folder" }] });
  });

  it.each<[string, number, string, string, unknown]>([
    ["a JSON detail", 404, '{"detail":"Topic not found"}', "Topic not found", { detail: "Topic not found" }],
    ["an empty detail", 400, '{"detail":""}', "Request failed", { detail: "" }],
    ["a list detail", 422, '{"detail":[{"msg":"bad"}]}', '[{"msg":"bad"}]', { detail: [{ msg: "bad" }] }],
    ["an HTML body", 502, "<html><body>Bad Gateway</body></html>", "Request failed", {}],
    ["an empty body", 500, "", "Request failed", {}],
  ])("fails with ApiError on %s", async (_name, status, body, message, data) => {
    localStorage.setItem("token", "t");
    answer(status, body);
    const error = await api.getTopic(1).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: "ApiError", status, message, data });
    expect(localStorage.getItem("token")).toBe("t");
  });

  it("on 401 removes the stored sign-in and dispatches auth:unauthorized once", async () => {
    localStorage.setItem("token", "t");
    localStorage.setItem("user", '{"name":"A"}');
    localStorage.setItem("other", "kept");
    const events = vi.fn();
    window.addEventListener("auth:unauthorized", events);
    answer(401, '{"detail":"Not authenticated"}');
    const error = await api.getTree().catch((e: unknown) => e);
    window.removeEventListener("auth:unauthorized", events);
    expect(error).toMatchObject({ status: 401, message: "Not authenticated" });
    expect(events).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("token")).toBeNull();
    expect(localStorage.getItem("user")).toBeNull();
    expect(localStorage.getItem("other")).toBe("kept");
  });

  it.each([
    ["sent signed out", null],
    ["sent with an earlier token", "old"],
  ])("on a 401 to a request %s keeps a sign-in stored while it was under way", async (_name, sentWith) => {
    if (sentWith) localStorage.setItem("token", sentWith);
    const events = vi.fn();
    window.addEventListener("auth:unauthorized", events);
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => {
        localStorage.setItem("token", "new");
        localStorage.setItem("user", '{"name":"A"}');
        return new Response('{"detail":"Not authenticated"}', { status: 401 });
      }),
    );
    const error = await api.getTree().catch((e: unknown) => e);
    window.removeEventListener("auth:unauthorized", events);
    expect(error).toMatchObject({ status: 401 });
    expect(events).not.toHaveBeenCalled();
    expect(localStorage.getItem("token")).toBe("new");
    expect(localStorage.getItem("user")).toBe('{"name":"A"}');
  });

  it("fails a success answer that is not JSON with a parse error and touches nothing", async () => {
    localStorage.setItem("token", "t");
    answer(200, "<!doctype html><html></html>", "text/html");
    const error = await api.getTree().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SyntaxError);
    expect(localStorage.getItem("token")).toBe("t");
  });

  it("passes a transport failure on unchanged", async () => {
    localStorage.setItem("token", "t");
    const failure = new TypeError("Failed to fetch");
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(failure));
    const events = vi.fn();
    window.addEventListener("auth:unauthorized", events);
    await expect(api.getTree()).rejects.toBe(failure);
    window.removeEventListener("auth:unauthorized", events);
    expect(events).not.toHaveBeenCalled();
    expect(localStorage.getItem("token")).toBe("t");
  });
});
