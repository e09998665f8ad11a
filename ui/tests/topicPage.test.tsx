import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, useNavigate, type NavigateFunction } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Topic } from "../api/records";
import { AppFrame } from "../frame/AppFrame";
import { json, renderFrame, stubService, type Exchange } from "./frameHarness";

const topicRecord = (name: string, extra: Partial<Topic> = {}): Topic => ({
  name,
  status: { active: true, label: "Monitoring" },
  insights: 2,
  lastScan: "Just now",
  executiveSummary: { text: `Summary of **${name}**`, points: [] },
  news: [],
  ...extra,
});

/** An update stream the test writes lines into. */
function openStream() {
  const encoder = new TextEncoder();
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  return { response: new Response(body, { status: 200 }), send: (line: string) => controller.enqueue(encoder.encode(line)) };
}

let requests: Exchange[];
let streams: Array<{ id: string; send: (line: string) => void }>;
let topics: Record<string, () => Promise<Response>>;
let conversation: unknown[];

beforeEach(() => {
  localStorage.setItem("token", "tok");
  streams = [];
  conversation = [];
  topics = {};
  requests = stubService(async (path) => {
    const stream = /^\/api\/topics\/(\w+)\/updates$/.exec(path);
    if (stream) {
      const opened = openStream();
      streams.push({ id: stream[1], send: opened.send });
      return opened.response;
    }
    if (/\/search-progress$/.test(path)) return json(200, []);
    if (/\/conversations\?/.test(path)) return json(200, conversation);
    if (/\/chat$/.test(path)) return json(200, { task_id: "t", status: "queued" });
    const topic = /^\/api\/topics\/(\w+)$/.exec(path);
    if (topic) return topics[topic[1]]?.() ?? json(404, { detail: "Not found" });
    return json(200, {});
  });
});
afterEach(() => vi.unstubAllGlobals());

let navigate!: NavigateFunction;
function NavigateProbe() {
  navigate = useNavigate();
  return null;
}

/** The frame at a location, with in-app navigation through `navigate`. */
const renderNavigable = (at: string) =>
  render(
    <MemoryRouter initialEntries={[at]}>
      <NavigateProbe />
      <AppFrame />
    </MemoryRouter>,
  );

const topicRequests = () => requests.map((r) => r.path).filter((p) => p.startsWith("/api/topics"));

describe("the topic page", () => {
  it("loads progress, conversation and topic in this order, then opens the stream", async () => {
    topics["5"] = async () => json(200, topicRecord("Rates", { breadcrumbs: null as unknown as string[] }));
    renderFrame("/topic/5");
    expect(await screen.findByRole("heading", { level: 1, name: "Rates" })).toBeTruthy();
    await waitFor(() => expect(streams).toHaveLength(1));
    expect(topicRequests()).toEqual([
      "/api/topics/5/search-progress",
      "/api/topics/5/conversations?limit=50&offset=0",
      "/api/topics/5",
      "/api/topics/5/updates",
    ]);
    expect(screen.getByRole("navigation", { name: "Breadcrumb" }).textContent).toBe("Rates");
  });

  it("a failed load shows its message and logs the failure", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    renderFrame("/topic/9");
    expect(await screen.findByText("Failed to load topic")).toBeTruthy();
    expect(errors.mock.calls[0][0]).toBe("Failed to load topic:");
  });

  it("answers for a topic no longer shown are dropped and open no stream", async () => {
    let answerFirst!: () => void;
    topics["1"] = () => new Promise((resolve) => (answerFirst = () => resolve(json(200, topicRecord("First")))));
    topics["2"] = async () => json(200, topicRecord("Second"));
    renderNavigable("/topic/1");
    await waitFor(() => expect(answerFirst).toBeTypeOf("function"));
    act(() => void navigate("/topic/2"));
    await screen.findByRole("heading", { level: 1, name: "Second" });
    await act(async () => answerFirst());
    await waitFor(() => expect(streams.map((s) => s.id)).toEqual(["2"]));
    expect(screen.queryByText("First")).toBeNull();
  });

  it("a chat question: pending bubble, thinking text cut at 200 code units, answer after agent_done", async () => {
    topics["3"] = async () => json(200, topicRecord("Chat"));
    renderFrame("/topic/3");
    const input = (await screen.findByRole("textbox", { name: "Ask the Agent" })) as HTMLTextAreaElement;
    await waitFor(() => expect(streams).toHaveLength(1));
    fireEvent.change(input, { target: { value: "  Why?  " } });
    fireEvent.keyDown(input, { key: "Enter", shiftKey: true });
    expect(input.value).toBe("  Why?  ");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(input.value).toBe("");
    expect(input.disabled).toBe(true);
    expect(await screen.findByText("Agent is thinking…")).toBeTruthy();
    await waitFor(() => expect(requests.find((r) => r.path === "/api/topics/3/chat")?.body).toEqual({ message: "Why?" }));

    const thought = "x".repeat(201);
    await act(async () => streams[0].send(`data: ${JSON.stringify({ type: "think", task_id: "t", content: thought })}\n`));
    expect(await screen.findByText(`${"x".repeat(200)}…`)).toBeTruthy();

    conversation = [
      { id: 1, role: "user", content: "Why?", metadata: {}, task_id: "t", created_at: "" },
      { id: 2, role: "assistant", content: "| a | b |\n|---|---|\n| 1 | 2 |", metadata: {}, task_id: "t", created_at: "" },
    ];
    await act(async () => streams[0].send('data: {"type":"agent_done","task_id":"t"}\n'));
    await waitFor(() => expect(document.querySelector(".chat-bubble--agent table")).not.toBeNull());
    expect(screen.queryByText(/Thinking…/)).toBeNull();
    expect(input.disabled).toBe(false);
    expect(topicRequests().filter((p) => p.includes("/conversations")).length).toBe(2);
  });

  it("a route id that is not a decimal number shows the failed state without a request", async () => {
    renderFrame("/topic/1%2F2");
    expect(await screen.findByText("Topic not found")).toBeTruthy();
    expect(topicRequests()).toEqual([]);
  });
});
