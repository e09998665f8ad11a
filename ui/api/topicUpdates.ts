// The topic update stream: GET /api/topics/{id}/updates, read as it arrives, one JSON event per
// line that begins with "data: ". Not sent through apiRequest: a 401 here leaves the session alone.
import { yieldToPage } from "../base/nextTask";
import { topicPath } from "./operations";
import { noteOutcome, noteUnanswered } from "./serviceReach";
import { readStoredToken } from "./tokenStorage";
import type { TopicUpdateEvent } from "./records";

/**
 * How a stream ended: "no_update" (the service said so), "closed" (by its close operation),
 * "refused" (a 4xx answer other than 408 and 429: asking again would give the same), or
 * "broken" (a failure, a 5xx answer or a body that ended without "no_update").
 */
export type StreamEnd = "no_update" | "closed" | "refused" | "broken";

/** Optional notices about the stream's life, beside the events themselves. */
export interface StreamHooks {
  /** The service answered with a body: the stream is open. */
  onOpen?: () => void;
  /** The stream ended. Called once. */
  onEnd?: (how: StreamEnd) => void;
}

const refusal = (status: number) => status >= 400 && status < 500 && status !== 408 && status !== 429;

const DATA_PREFIX = "data: ";
/** Longest stretch of line handling before the reader lets the page draw and take input. */
const SLICE_MS = 10;

/**
 * Reads an event-stream body line by line and hands every "data: " line's JSON to `onEvent`.
 * Stops after a "no_update" event (returning true) or at the end of the body (false). Broken JSON
 * and errors thrown by `onEvent` skip that line; text after the last line feed is dropped. A chunk
 * of many lines is handled in slices, so that a burst of events never blocks the page for long.
 */
export async function readTopicUpdates(
  body: ReadableStream<Uint8Array>,
  onEvent: (event: TopicUpdateEvent) => void,
  signal?: AbortSignal,
): Promise<boolean> {
  const reader = body.getReader();
  const decoder = new TextDecoder("utf-8");
  let buffer = "";
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return false;
      buffer += decoder.decode(value, { stream: true });
      const lines = buffer.split("\n");
      buffer = lines.pop() ?? "";
      let sliceStart = performance.now();
      for (const line of lines) {
        if (!line.startsWith(DATA_PREFIX)) continue;
        if (performance.now() - sliceStart > SLICE_MS) {
          await yieldToPage();
          if (signal?.aborted) return false;
          sliceStart = performance.now();
        }
        let event: TopicUpdateEvent;
        try {
          event = JSON.parse(line.slice(DATA_PREFIX.length)) as TopicUpdateEvent;
          onEvent(event);
        } catch {
          continue;
        }
        if (event !== null && typeof event === "object" && event.type === "no_update") {
          await reader.cancel().catch(() => {});
          return true;
        }
      }
    }
  } finally {
    reader.releaseLock();
  }
}

/**
 * Opens the update stream of one topic and returns its close operation (safe to call any number
 * of times). Events go to `onEvent` in line order; every failure ends the stream silently (`onEnd`
 * says how), and it is never reopened from here.
 */
export function subscribeToTopicUpdates(
  id: number | string,
  onEvent: (event: TopicUpdateEvent) => void,
  hooks: StreamHooks = {},
): () => void {
  const controller = new AbortController();
  let how: StreamEnd = "broken";
  let opened = false;
  let ended = false;
  const end = () => {
    if (ended) return;
    ended = true;
    hooks.onEnd?.(how);
  };
  const deliver = (event: TopicUpdateEvent) => {
    if (!controller.signal.aborted) onEvent(event);
  };

  void (async () => {
    try {
      const token = readStoredToken();
      const headers: Record<string, string> = {};
      if (token) headers.Authorization = `Bearer ${token}`;
      how = "refused"; // an id that names no topic
      const path = topicPath(id, "/updates");
      how = "broken";
      let response: Response;
      try {
        response = await fetch(path, { headers, signal: controller.signal });
      } catch (error) {
        if (!controller.signal.aborted) noteOutcome(error);
        throw error;
      }
      noteOutcome(response);
      if (!response.ok || !response.body) {
        if (refusal(response.status)) how = "refused";
        return;
      }
      hooks.onOpen?.();
      opened = true;
      if (await readTopicUpdates(response.body, deliver, controller.signal)) how = "no_update";
    } catch {
      // A failed request or read, cancellation included, ends the stream silently.
    } finally {
      // A body that stopped short may mean that the service went away: a probe decides.
      if (opened && how === "broken" && !controller.signal.aborted) noteUnanswered();
      const closed = controller.signal.aborted;
      controller.abort();
      if (closed && how === "broken") how = "closed";
      end();
    }
  })();

  return () => {
    controller.abort();
  };
}
