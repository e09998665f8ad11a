import { afterEach, describe, expect, it, vi } from "vitest";
import type { TopicUpdateEvent } from "../api/records";
import { readTopicUpdates, subscribeToTopicUpdates } from "../api/topicUpdates";
import { recordFetch, streamedResponse, textChunks, utf8Chunks } from "./fetchHarness";

async function read(chunks: Array<string | Uint8Array>) {
  const events: TopicUpdateEvent[] = [];
  const stopped = await readTopicUpdates(streamedResponse(chunks).response.body!, (event) => events.push(event));
  return { events, stopped };
}

describe("the update stream's line reader", () => {
  it.each<[string, Array<string | Uint8Array>, TopicUpdateEvent[]]>([
    ["a line split across chunks", textChunks('data: {"type":"agent_started"}\n\n', [17]), [{ type: "agent_started" }]],
    // "€" is three bytes (35 to 37): the cut falls after its first.
    ["a character split across chunks", utf8Chunks('data: {"type":"think","content":"5 €"}\n', [36]), [{ type: "think", content: "5 €" }]],
    [
      "two events in one chunk, in order",
      ['data: {"type":"phase","name":"a"}\n\ndata: {"type":"phase","name":"b"}\n\n'],
      [
        { type: "phase", name: "a" },
        { type: "phase", name: "b" },
      ],
    ],
    ["an event after no_update is not handled", ['data: {"type":"no_update"}\ndata: {"type":"agent_done"}\n'], [{ type: "no_update" }]],
    ['"data:" without the blank, event and id lines, comments', ['data:{"type":"a"}\nevent: x\nid: 3\n: keep-alive\n\n'], []],
    ["a last line without a line feed is dropped", ['data: {"type":"a"}\ndata: {"type":"b"}'], [{ type: "a" }]],
    ["broken JSON is skipped, the next line delivered", ['data: {"type":\ndata: {"type":"b"}\n'], [{ type: "b" }]],
    ["lines ending in CR LF", ['data: {"type":"a"}\r\n\r\n'], [{ type: "a" }]],
  ])("%s", async (_name, chunks, expected) => {
    expect((await read(chunks)).events).toEqual(expected);
  });

  it("tells whether it stopped at no_update", async () => {
    expect((await read(['data: {"type":"no_update"}\n'])).stopped).toBe(true);
    expect((await read(['data: {"type":"a"}\n'])).stopped).toBe(false);
  });

  it("an error thrown by the handler skips that line only, and its no_update test", async () => {
    const seen: string[] = [];
    await readTopicUpdates(streamedResponse(['data: {"type":"no_update"}\ndata: {"type":"b"}\n']).response.body!, (event) => {
      seen.push(event.type);
      if (event.type === "no_update") throw new Error("handler failed");
    });
    expect(seen).toEqual(["no_update", "b"]);
  });
});

describe("subscribeToTopicUpdates", () => {
  afterEach(() => vi.unstubAllGlobals());

  function serve(status: number, chunks: string[]) {
    const bodies: Array<ReturnType<typeof streamedResponse>> = [];
    const calls = recordFetch(() => {
      const body = streamedResponse(chunks, { status });
      bodies.push(body);
      return body.response;
    });
    return { calls, cancelled: () => bodies.every((body) => body.cancelled()) };
  }

  const ended = () => {
    let end: () => void = () => {};
    const promise = new Promise<void>((resolve) => (end = resolve));
    return { promise, end };
  };

  it("sends only the Authorization header, delivers events and cancels after no_update", async () => {
    localStorage.setItem("token", "secret-token");
    const service = serve(200, ['data: {"type":"agent_started"}\n', 'data: {"type":"no_update"}\n', 'data: {"type":"x"}\n']);
    const events: string[] = [];
    const done = ended();
    subscribeToTopicUpdates("7", (event) => events.push(event.type), { onEnd: done.end });
    await done.promise;
    expect(service.calls).toMatchObject([{ path: "/api/topics/7/updates", method: "GET", headers: { authorization: "Bearer secret-token" } }]);
    expect(events).toEqual(["agent_started", "no_update"]);
    expect(service.cancelled()).toBe(true);
  });

  it("a 401 answer ends the stream silently and keeps the stored sign-in", async () => {
    localStorage.setItem("token", "t");
    localStorage.setItem("user", "{}");
    serve(401, ['data: {"type":"agent_started"}\n']);
    const events: string[] = [];
    const done = ended();
    const unauthorized = vi.fn();
    window.addEventListener("auth:unauthorized", unauthorized);
    subscribeToTopicUpdates("7", (event) => events.push(event.type), { onEnd: done.end });
    await done.promise;
    window.removeEventListener("auth:unauthorized", unauthorized);
    expect(events).toEqual([]);
    expect(localStorage.getItem("token")).toBe("t");
    expect(unauthorized).not.toHaveBeenCalled();
  });

  it("without a stored token sends no header; closing twice is harmless and stops delivery", async () => {
    const service = serve(200, ['data: {"type":"a"}\n']);
    const events: string[] = [];
    const done = ended();
    const close = subscribeToTopicUpdates("7", (event) => events.push(event.type), { onEnd: done.end });
    close();
    close();
    await done.promise;
    for (const call of service.calls) expect(call.headers).toEqual({});
    expect(events).toEqual([]);
  });
});
