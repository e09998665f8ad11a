// A stand-in for `fetch` in unit tests: records each request in one plain shape and answers it,
// optionally with a body streamed in chunks that the test chooses.
import { vi } from "vitest";

export interface RecordedRequest {
  /** The path (with query) for a same-origin request, else the whole URL, as the code passed it. */
  path: string;
  method: string;
  /**
   * The request headers as a plain object with lower-case names, whether the code passed a
   * `Headers` object, pairs or a plain object; compare with `toEqual({ authorization: "Bearer t" })`.
   */
  headers: Record<string, string>;
  /** The body: parsed when it is JSON text, the text when not, undefined without a body. */
  body: unknown;
  /** The abort signal passed with the request, if any. */
  signal?: AbortSignal | null;
}

/** Any header form `fetch` accepts, as a plain object with lower-case names in sorted order. */
export function plainHeaders(headers: HeadersInit | undefined | null): Record<string, string> {
  const plain: Record<string, string> = {};
  new Headers(headers ?? undefined).forEach((value, name) => (plain[name] = value));
  return Object.fromEntries(Object.entries(plain).sort(([a], [b]) => a.localeCompare(b)));
}

function bodyOf(body: unknown): unknown {
  if (body === undefined || body === null) return undefined;
  if (typeof body !== "string") return body;
  try {
    return JSON.parse(body);
  } catch {
    return body;
  }
}

function pathOf(input: RequestInfo | URL): string {
  const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
  const origin = window.location.origin;
  return url.startsWith(`${origin}/`) ? url.slice(origin.length) : url;
}

export type FetchHandler = (path: string, init: RequestInit) => Response | Promise<Response>;

/**
 * Replaces `fetch` with `handler` and records every request (the array grows as requests come).
 * Undo with `vi.unstubAllGlobals()` (or `restoreMocks`/`unstubGlobals` in the config).
 */
export function recordFetch(handler: FetchHandler): RecordedRequest[] {
  const requests: RecordedRequest[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      const request = input instanceof Request ? input : null;
      const path = pathOf(input);
      requests.push({
        path,
        method: init.method ?? request?.method ?? "GET",
        headers: plainHeaders(init.headers ?? request?.headers),
        body: bodyOf(init.body ?? (request && request.body ? await request.clone().text() : undefined)),
        signal: init.signal ?? request?.signal,
      });
      return handler(path, init);
    }),
  );
  return requests;
}

/** A JSON answer. */
export const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

export interface StreamedBody {
  /** The answer whose body delivers the chunks. */
  response: Response;
  /** Delivers one more chunk (text is UTF-8 encoded). */
  push: (chunk: string | Uint8Array) => void;
  /** Ends the body. */
  close: () => void;
  /** Fails the body, as a dropped connection does. */
  fail: (error?: unknown) => void;
  /** True once the reader cancelled the body (an unsubscribe or abort). */
  cancelled: () => boolean;
}

/**
 * An answer whose body arrives in exactly the given chunks, each one read separately. With
 * `chunks` the body is given in full (and closed); without, the test pushes chunks as it goes.
 */
export function streamedResponse(
  chunks?: Array<string | Uint8Array>,
  init: ResponseInit = { status: 200, headers: { "Content-Type": "text/event-stream" } },
): StreamedBody {
  const encoder = new TextEncoder();
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  let wasCancelled = false;
  const stream = new ReadableStream<Uint8Array>(
    {
      start(c) {
        controller = c;
      },
      cancel() {
        wasCancelled = true;
      },
    },
    // Nothing is read ahead: each chunk reaches the reader as one read.
    { highWaterMark: 0 },
  );
  const body: StreamedBody = {
    response: new Response(stream, init),
    push: (chunk) => controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk),
    close: () => controller.close(),
    fail: (error = new TypeError("network error")) => controller.error(error),
    cancelled: () => wasCancelled,
  };
  if (chunks) {
    for (const chunk of chunks) body.push(chunk);
    body.close();
  }
  return body;
}

/** The UTF-8 bytes of `text` cut at the given byte offsets (which may fall inside a character). */
export function utf8Chunks(text: string, cuts: number[]): Uint8Array[] {
  const bytes = new TextEncoder().encode(text);
  const edges = [0, ...cuts, bytes.length];
  return edges.slice(1).map((end, i) => bytes.slice(edges[i], end));
}

/** `text` cut after each of the given character offsets (to split lines mid-way). */
export function textChunks(text: string, cuts: number[]): string[] {
  const edges = [0, ...cuts, text.length];
  return edges.slice(1).map((end, i) => text.slice(edges[i], end));
}
