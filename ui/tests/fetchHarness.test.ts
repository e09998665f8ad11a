import { afterEach, describe, expect, it, vi } from "vitest";
import { json, plainHeaders, recordFetch, streamedResponse, textChunks, utf8Chunks } from "./fetchHarness";

afterEach(() => vi.unstubAllGlobals());

async function reads(response: Response): Promise<Uint8Array[]> {
  const reader = response.body!.getReader();
  const out: Uint8Array[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return out;
    out.push(value);
  }
}

describe("fetch harness", () => {
  it("records Headers objects, pairs and plain objects alike", async () => {
    const requests = recordFetch(() => json(200, {}));
    await fetch("/a", { headers: new Headers({ Authorization: "Bearer t", "Content-Type": "application/json" }) });
    await fetch("/a", { headers: [["authorization", "Bearer t"], ["content-type", "application/json"]] });
    await fetch(`${window.location.origin}/a`, { headers: { "Content-Type": "application/json", Authorization: "Bearer t" } });
    await fetch(new Request(`${window.location.origin}/a`, { method: "POST", headers: { Authorization: "Bearer t" }, body: '{"x":1}' }));
    const want = { path: "/a", method: "GET", headers: { authorization: "Bearer t", "content-type": "application/json" }, body: undefined };
    expect(requests.slice(0, 3)).toEqual([want, want, want]);
    expect(requests[3]).toMatchObject({ path: "/a", method: "POST", body: { x: 1 } });
    expect(requests[3].headers.authorization).toBe("Bearer t");
    expect(plainHeaders(undefined)).toEqual({});
  });

  it("delivers a streamed body in exactly the chosen chunks, split inside a character", async () => {
    const text = "data: é€😀\n\n";
    const chunks = utf8Chunks(text, [7, 9, 12]);
    const got = await reads(streamedResponse(chunks).response);
    expect(got.map((c) => c.length)).toEqual([7, 2, 3, new TextEncoder().encode(text).length - 12]);
    const decoder = new TextDecoder();
    expect(got.map((c) => decoder.decode(c, { stream: true })).join("") + decoder.decode()).toBe(text);
    expect(textChunks("ab\ncd\n", [1, 4])).toEqual(["a", "b\nc", "d\n"]);
  });

  it("lets the test push chunks, end or fail the body, and tells a cancel", async () => {
    const body = streamedResponse();
    const reader = body.response.body!.getReader();
    body.push("one\n");
    expect(new TextDecoder().decode((await reader.read()).value)).toBe("one\n");
    body.fail();
    await expect(reader.read()).rejects.toThrow("network error");

    const other = streamedResponse();
    await other.response.body!.cancel();
    expect(other.cancelled()).toBe(true);
  });
});
