import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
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
  return {
    response: new Response(body, { status: 200 }),
    send: (line: string) => controller.enqueue(encoder.encode(line)),
    fail: () => controller.error(new TypeError("network error")),
  };
}

let requests: Exchange[];
let streams: Array<{ id: string; send: (line: string) => void; fail: () => void }>;
let topics: Record<string, () => Promise<Response>>;
let conversation: unknown[];
let chat: () => Promise<Response>;
let clear: () => Promise<Response>;

beforeEach(() => {
  localStorage.setItem("token", "tok");
  streams = [];
  conversation = [];
  topics = {};
  chat = async () => json(200, { task_id: "t", status: "queued" });
  clear = async () => json(200, { ok: true });
  requests = stubService(async (path, init) => {
    const stream = /^\/api\/topics\/(\w+)\/updates$/.exec(path);
    if (stream) {
      const opened = openStream();
      streams.push({ id: stream[1], send: opened.send, fail: opened.fail });
      return opened.response;
    }
    if (/\/search-progress$/.test(path)) return json(200, []);
    if (/\/conversations$/.test(path) && init?.method === "DELETE") return clear();
    if (/\/conversations\?/.test(path)) return json(200, conversation);
    if (/\/chat$/.test(path)) return chat();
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

  it.each([
    ["deleted (404)", () => json(404, { detail: "Topic not found" }), "This topic no longer exists", null],
    ["unreachable", () => Promise.reject(new TypeError("Failed to fetch")), "Could not reach the service", null],
    ["behind a gateway that got no answer (502)", () => json(502, {}), "Could not reach the service", null],
    ["refused (500)", () => json(500, { detail: "Database is locked" }), "Failed to load topic", "Database is locked"],
  ])("a failed load (%s) says which failure it was, logs it, and has no share or star", async (_kind, failing, title, reason) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    topics["9"] = failing as () => Promise<Response>;
    renderFrame("/topic/9");
    const notice = await screen.findByRole("alert");
    expect(within(notice).getByText(title)).toBeTruthy();
    if (reason) expect(within(notice).getByText(reason)).toBeTruthy();
    expect(errors.mock.calls[0][0]).toBe("Failed to load topic:");
    expect(screen.queryByRole("button", { name: "Share" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Watch this topic" })).toBeNull();
    expect(within(notice).getByRole("link", { name: "Go to Overview" }).getAttribute("href")).toBe("/");
    // Only a failure that may pass offers to try again; trying again opens the topic.
    const retry = within(notice).queryByRole("button", { name: "Try again" });
    expect(retry !== null).toBe(title !== "This topic no longer exists");
    if (!retry) return;
    topics["9"] = async () => json(200, topicRecord("Back Again"));
    fireEvent.click(retry);
    expect(await screen.findByRole("heading", { level: 1, name: "Back Again" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Watch this topic" })).toBeTruthy();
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

  it("a burst of events: all applied in order, topic reloads one at a time with at most one waiting", async () => {
    const answers: Array<() => void> = [];
    let loads = 0;
    topics["4"] = () => {
      loads++;
      const record = topicRecord(`Burst ${loads}`);
      // The first load answers at once; reloads wait for the test.
      return loads === 1 ? Promise.resolve(json(200, record)) : new Promise((resolve) => answers.push(() => resolve(json(200, record))));
    };
    renderFrame("/topic/4");
    await screen.findByRole("heading", { level: 1, name: "Burst 1" });
    await waitFor(() => expect(streams).toHaveLength(1));
    const lines: string[] = [];
    for (let run = 0; run < 50; run++) {
      lines.push('{"type":"agent_started"}', '{"type":"feed_items_updated"}', `{"type":"phase","task_id":"r${run}","name":"step ${run}"}`, '{"type":"agent_done"}');
    }
    lines.push('{"type":"agent_started"}', '{"type":"phase","task_id":"last","name":"still going"}');
    // A reload is under way when the burst comes: what the burst asks for waits behind it.
    await act(async () => streams[0].send('data: {"type":"feed_items_updated"}\n'));
    await waitFor(() => expect(answers).toHaveLength(1));
    await act(async () => streams[0].send(lines.map((line) => `data: ${line}\n`).join("")));
    // Every event took effect, in order: the last run is on and its log line is there.
    expect(await screen.findByText("📋 still going")).toBeTruthy();
    expect(screen.getByText("Researching")).toBeTruthy();
    expect(answers).toHaveLength(1);
    await act(async () => answers[0]());
    await waitFor(() => expect(answers).toHaveLength(2), { timeout: 5000 });
    await act(async () => answers[1]());
    await screen.findByRole("heading", { level: 1, name: "Burst 3" });
    expect(answers).toHaveLength(2);
  });

  it("a page opened mid-run gets what the run logged before its stream began, each line once", async () => {
    const summary = (log: string[]) => ({ text: "", points: [], agent_log: log });
    const held: Array<() => void> = [];
    let loads = 0;
    topics["8"] = () => {
      loads++;
      if (loads === 1) return Promise.resolve(json(200, topicRecord("Mid-run", { executiveSummary: summary(["✨ [agent_started] "]) })));
      // Asked for by the new stream's agent_started: the service has logged two more lines by now.
      const record = topicRecord("Mid-run", { executiveSummary: summary(["✨ [agent_started] ", "📋 Planning the research", "💭 One"]) });
      return new Promise((resolve) => held.push(() => resolve(json(200, record))));
    };
    renderFrame("/topic/8");
    await screen.findByRole("heading", { level: 1, name: "Mid-run" });
    await waitFor(() => expect(streams).toHaveLength(1));
    await act(async () => streams[0].send('data: {"type":"agent_started"}\ndata: {"type":"think","task_id":"t","content":"One"}\n'));
    await waitFor(() => expect(held).toHaveLength(1));
    // Logged after the service's answer was made, shown before it arrives.
    await act(async () => streams[0].send('data: {"type":"think","task_id":"t","content":"Two"}\n'));
    await screen.findByText("💭 Two");
    await act(async () => held[0]());
    await act(async () => streams[0].send('data: {"type":"iteration","task_id":"t","n":1,"max":2}\n'));
    await screen.findByText("🔄 Iteration 1/2");
    const log = Array.from(document.querySelectorAll(".agent-log > *"), (line) => line.textContent);
    expect(log).toEqual(["✨ [agent_started] ", "📋 Planning the research", "💭 One", "💭 Two", "🔄 Iteration 1/2"]);
  });

  it("a broken stream is reopened after a pause, says so meanwhile, and the topic is reloaded once back", async () => {
    let loads = 0;
    topics["6"] = async () => json(200, topicRecord(`Steady ${++loads}`));
    renderFrame("/topic/6");
    await screen.findByRole("heading", { level: 1, name: "Steady 1" });
    await waitFor(() => expect(streams).toHaveLength(1));
    await act(async () => streams[0].fail());
    expect(await screen.findByText("Connection lost. Reconnecting…")).toBeTruthy();
    await waitFor(() => expect(streams).toHaveLength(2), { timeout: 10_000 });
    await screen.findByRole("heading", { level: 1, name: "Steady 2" });
    expect(screen.queryByText("Connection lost. Reconnecting…")).toBeNull();
    // A stream that ends after no_update stays closed.
    await act(async () => streams[1].send('data: {"type":"no_update"}\n'));
    expect(screen.queryByText("Connection lost. Reconnecting…")).toBeNull();
  });

  it("the chat's failures: a refused question, one over the service's limit, a failed Clear history", async () => {
    topics["8"] = async () => json(200, topicRecord("Chat failures"));
    conversation = [{ id: 1, role: "assistant", content: "Earlier answer", metadata: {}, task_id: null, created_at: "" }];
    renderFrame("/topic/8");
    const input = (await screen.findByRole("textbox", { name: "Ask the Agent" })) as HTMLTextAreaElement;
    await waitFor(() => expect(streams).toHaveLength(1));

    chat = async () => json(404, { detail: "Topic not found" });
    input.focus();
    fireEvent.change(input, { target: { value: "Still there?" } });
    fireEvent.keyDown(input, { key: "Enter" });
    const refusal = await screen.findByText("Not sent: Topic not found");
    expect(refusal.previousElementSibling?.textContent).toBe("Still there?");
    // The wait is over: the input takes questions again and has the focus back.
    await waitFor(() => expect(document.activeElement).toBe(input));
    expect(input.disabled).toBe(false);

    const chatPosts = () => requests.filter((r) => r.path.endsWith("/chat")).length;
    const long = `${"é".repeat(20_000)}!`;
    fireEvent.change(input, { target: { value: long } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(await screen.findByText(/longer than 20,000 characters/)).toBeTruthy();
    expect(input.value).toBe(long);
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(chatPosts()).toBe(1);

    clear = async () => json(500, { detail: "Database is locked" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(screen.getByRole("button", { name: "Clear history" }));
    expect(await screen.findByText("Could not clear the history. Try again.")).toBeTruthy();
    expect(screen.getByText("Earlier answer")).toBeTruthy();
    expect(screen.getByText("Still there?")).toBeTruthy();
  });
});
