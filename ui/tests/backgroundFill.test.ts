// @vitest-environment node
// The background fill of the local store: two requests at most, only when idle, nothing while the
// service cannot be reached, and a later start going on where the last one stopped.
import { describe, expect, it, vi } from "vitest";
import { BackgroundFill, FILL_REQUESTS, type FillDeps } from "../search/backgroundFill";

/** A service whose answers the test gives one by one, a store, idle moments and the service's reach. */
function harness(stored: string[] = []) {
  const store = new Map<string, unknown>(stored.map((id) => [id, {}]));
  const calls: Array<{ what: string; id: string; answer: (value: unknown) => void; fail: (error: unknown) => void }> = [];
  let inFlight = 0;
  let most = 0;
  const idle: Array<() => void> = [];
  let reachable = true;
  const reach = new Set<(reachable: boolean) => void>();
  const request = (what: string) => (id: string) =>
    new Promise<unknown>((answer, fail) => {
      most = Math.max(most, ++inFlight);
      const done = () => inFlight--;
      calls.push({ what, id, answer: (v) => (done(), answer(v)), fail: (e) => (done(), fail(e)) });
    });
  const deps: FillDeps = {
    storedTopics: async () => [...store.keys()],
    fetchTopic: request("topic"),
    fetchConversation: request("conversation"),
    store: async (id, topic) => (store.set(id, topic), true),
    whenIdle: (work) => {
      idle.push(work);
      return () => idle.splice(idle.indexOf(work) >>> 0, 1);
    },
    isReachable: () => reachable,
    onReach: (listener) => (reach.add(listener), () => reach.delete(listener)),
  };
  /** Lets every pending promise step run (no timer: the tests may stop the clock). */
  const settle = async () => {
    for (let n = 0; n < 20; n++) await Promise.resolve();
  };
  /** Runs the idle moments until none is asked for. */
  const idleUntilQuiet = async () => {
    for (let n = 0; n < 50 && idle.length > 0; n++) {
      idle.shift()!();
      await settle();
    }
  };
  /** Answers every open request (a conversation with [], a topic with a record). */
  const answerAll = async () => {
    for (let n = 0; n < 100; n++) {
      await idleUntilQuiet();
      const open = calls.filter((c) => !("done" in c));
      if (open.length === 0) return;
      for (const call of open) {
        Object.assign(call, { done: true });
        call.answer(call.what === "topic" ? { name: call.id } : []);
      }
      await settle();
    }
  };
  const setReach = (now: boolean) => {
    reachable = now;
    for (const listener of reach) listener(now);
  };
  return { deps, store, calls, idle, most: () => most, idleUntilQuiet, answerAll, settle, setReach };
}

describe("BackgroundFill", () => {
  it("fetches only the topics the store lacks, two requests at most, each started in an idle moment", async () => {
    const h = harness(["1", "3"]);
    const fill = new BackgroundFill(h.deps);
    await fill.start(["1", "2", "3", "4", "5", "6"]);
    expect(h.calls).toHaveLength(0);
    expect(h.idle).toHaveLength(1);
    await h.answerAll();
    await fill.done();
    expect([...h.store.keys()].sort()).toEqual(["1", "2", "3", "4", "5", "6"]);
    expect(new Set(h.calls.map((c) => c.id))).toEqual(new Set(["2", "4", "5", "6"]));
    expect(h.most()).toBe(FILL_REQUESTS);
    // The conversation is stored before the record: a stored record is a finished topic.
    expect(h.calls.filter((c) => c.id === "2").map((c) => c.what)).toEqual(["conversation", "topic"]);
  });

  it("asks nothing while the service cannot be reached, and goes on when it can", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const h = harness();
      const fill = new BackgroundFill(h.deps);
      h.setReach(false);
      await fill.start(["1", "2"]);
      await h.idleUntilQuiet();
      expect(h.calls).toHaveLength(0);
      h.setReach(true);
      await h.idleUntilQuiet();
      expect(h.calls.length).toBeGreaterThan(0);
      // A request without an answer: the topic waits, and nothing more is asked for a while.
      const first = h.calls.length;
      for (const call of h.calls) call.fail(new TypeError("Failed to fetch"));
      await h.settle();
      await h.idleUntilQuiet();
      expect(h.calls).toHaveLength(first);
      await vi.advanceTimersByTimeAsync(10_000);
      await h.answerAll();
      await fill.done();
      expect([...h.store.keys()].sort()).toEqual(["1", "2"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("skips a topic that the service refuses, and a stopped fill asks nothing more", async () => {
    const h = harness();
    const fill = new BackgroundFill(h.deps);
    await fill.start(["gone", "ok"]);
    await h.idleUntilQuiet();
    h.calls.find((c) => c.id === "gone")!.fail(Object.assign(new Error("Not found"), { status: 404 }));
    await h.answerAll();
    await fill.done();
    expect([...h.store.keys()]).toEqual(["ok"]);
    expect(h.calls.filter((c) => c.id === "gone")).toHaveLength(1);

    const stopped = new BackgroundFill(h.deps);
    await stopped.start(["later"]);
    stopped.stop();
    await h.idleUntilQuiet();
    expect(h.calls.some((c) => c.id === "later")).toBe(false);
  });
});
