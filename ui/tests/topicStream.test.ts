import { afterEach, describe, expect, it, vi } from "vitest";
import type { TopicUpdateEvent } from "../api/records";
import { readTopicUpdates, subscribeToTopicUpdates } from "../api/topicUpdates";

/** A body delivered in exactly these chunks (text is UTF-8 encoded; bytes pass as they are). */
function chunkedBody(chunks: Array<string | number[]>, onCancel?: () => void): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  let next = 0;
  return new ReadableStream<Uint8Array>({
    pull(controller) {
      if (next >= chunks.length) return controller.close();
      const chunk = chunks[next++];
      controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : new Uint8Array(chunk));
    },
    cancel: () => onCancel?.(),
  });
}

const utf8 = (text: string) => [...new TextEncoder().encode(text)];

async function read(chunks: Array<string | number[]>) {
  const events: TopicUpdateEvent[] = [];
  const stopped = await readTopicUpdates(chunkedBody(chunks), (event) => events.push(event));
  return { events, stopped };
}

describe("the update stream's line reader", () => {
  const euro = utf8('data: {"type":"think","content":"5 €"}\n');
  it.each<[string, Array<string | number[]>, TopicUpdateEvent[]]>([
    ["a line split across chunks", ['data: {"type":"age', 'nt_started"}\n\n'], [{ type: "agent_started" }]],
    ["a character split across chunks", [euro.slice(0, 36), euro.slice(36)], [{ type: "think", content: "5 €" }]],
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
    await readTopicUpdates(chunkedBody(['data: {"type":"no_update"}\ndata: {"type":"b"}\n']), (event) => {
      seen.push(event.type);
      if (event.type === "no_update") throw new Error("handler failed");
    });
    expect(seen).toEqual(["no_update", "b"]);
  });
});

describe("subscribeToTopicUpdates", () => {
  afterEach(() => vi.unstubAllGlobals());

  function serve(status: number, chunks: Array<string | number[]>) {
    const calls: Array<{ path: string; init: RequestInit }> = [];
    let cancelled = false;
    vi.stubGlobal(
      "fetch",
      vi.fn(async (path: string, init: RequestInit) => {
        calls.push({ path, init });
        return new Response(chunkedBody(chunks, () => (cancelled = true)), { status });
      }),
    );
    return { calls, cancelled: () => cancelled };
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
    expect(service.calls[0].path).toBe("/api/topics/7/updates");
    expect(service.calls[0].init.headers).toEqual({ Authorization: "Bearer secret-token" });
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
    expect(service.calls[0]?.init.headers ?? {}).toEqual({});
    expect(events).toEqual([]);
  });
});
