// The window's alerts checks as the frame runs them: an open watched topic whose update stream
// brings new items has the other watched topics checked at once.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { act, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { FeedItem, Topic } from "../api/records";
import { newWatch, serializeRecord } from "../alerts/watchedTopics";
import { json, renderFrame, stubService, type Exchange } from "./frameHarness";

const item = (n: number): FeedItem => ({ time: "09:00", title: `Story ${n}`, summary: "", tags: [], sources: [{ url: `https://example.org/${n}` }] });
const topicRecord = (name: string, news: FeedItem[]): Topic => ({
  name,
  status: { active: true, label: "Monitoring" },
  insights: 0,
  lastScan: "Just now",
  executiveSummary: { text: "", points: [] },
  news,
});

let requests: Exchange[];
let send: (line: string) => void;
let openNews: FeedItem[];

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  // The record as an older version kept it, in local storage: the account's store takes it in.
  localStorage.setItem("token", "tok");
  localStorage.setItem("user", JSON.stringify({ id: 7, name: "Wren" }));
  openNews = [item(1)];
  const watched = { "5": newWatch(topicRecord("Open", [item(1)])), "6": newWatch(topicRecord("Other", [item(10)])) };
  localStorage.setItem("alerts:7", serializeRecord({ topics: watched, notifications: false }));
  requests = stubService(async (path) => {
    if (path === "/api/users/me") return json(200, { id: 7, name: "Wren" });
    if (path === "/api/topics/5/updates") {
      const encoder = new TextEncoder();
      const body = new ReadableStream<Uint8Array>({ start: (c) => void (send = (line) => c.enqueue(encoder.encode(line))) });
      return new Response(body, { status: 200 });
    }
    if (/\/search-progress$/.test(path)) return json(200, []);
    if (/\/conversations\?/.test(path)) return json(200, []);
    if (path === "/api/topics/5") return json(200, topicRecord("Open", openNews));
    if (path === "/api/topics/6") return json(200, topicRecord("Other", [item(10)]));
    return json(200, {});
  });
});
afterEach(() => vi.unstubAllGlobals());

const loads = (id: string) => requests.filter((r) => r.path === `/api/topics/${id}`).length;

it.each([
  { what: "brings new items: the other watched topic is checked at once", fresh: true, otherChecks: 2 },
  { what: "brings nothing new: no extra check", fresh: false, otherChecks: 1 },
])("an open watched topic's stream that $what", async ({ fresh, otherChecks }) => {
  renderFrame("/topic/5");
  await screen.findByRole("heading", { level: 1, name: "Open" });
  // The window's first check covers both topics.
  await waitFor(() => expect(loads("6")).toBe(1));
  await waitFor(() => expect(send).toBeTypeOf("function"));
  if (fresh) openNews = [item(2), item(1)];
  const before = loads("5");
  await act(async () => send('data: {"type":"feed_items_updated"}\n'));
  await waitFor(() => expect(loads("5")).toBe(before + 1));
  if (fresh) await screen.findByText("Story 2");
  await waitFor(() => expect(loads("6")).toBe(otherChecks));
  // The open topic itself is not checked again on top of its page's reload.
  expect(loads("5")).toBe(before + 1);
});
