import { afterEach, describe, expect, it, vi } from "vitest";
import { type ReloadKind, ReloadLine } from "../topic/reloadLine";

describe("the topic's reload line", () => {
  afterEach(() => vi.useRealTimers());

  it("a burst of asks: one reload on its way, at most one a second, and a trailing one of the strongest kind", async () => {
    vi.useFakeTimers();
    const started: Array<{ kind: ReloadKind; at: number }> = [];
    const answers: Array<() => void> = [];
    const line = new ReloadLine(
      (kind) => {
        started.push({ kind, at: Date.now() });
        return new Promise<void>((resolve) => answers.push(resolve));
      },
      1000,
    );
    // 3 s of asks, one every millisecond, each answered at once.
    for (let ms = 0; ms < 3000; ms++) {
      line.ask(ms === 2500 ? "topicAndLog" : "topic");
      answers.shift()?.();
      await vi.advanceTimersByTimeAsync(1);
    }
    answers.shift()?.();
    await vi.advanceTimersByTimeAsync(2000);
    answers.shift()?.();
    const gaps = started.slice(1).map((reload, i) => reload.at - started[i].at);
    expect(started.length).toBeGreaterThanOrEqual(3);
    expect(started.length).toBeLessThanOrEqual(5);
    expect(gaps.every((gap) => gap >= 1000)).toBe(true);
    // The last ask merged into a reload that left after it: the last state is not lost.
    expect(started.at(-1)).toMatchObject({ kind: "topicAndLog" });
    expect(started.at(-1)!.at).toBeGreaterThanOrEqual(2500);
  });

  it("a slow answer holds the next reload back; after stop nothing leaves", async () => {
    vi.useFakeTimers();
    const answers: Array<() => void> = [];
    const line = new ReloadLine(() => new Promise<void>((resolve) => answers.push(resolve)), 1000);
    line.ask("topic");
    line.ask("topic");
    await vi.advanceTimersByTimeAsync(5000);
    expect(answers).toHaveLength(1);
    answers[0]();
    await vi.advanceTimersByTimeAsync(0);
    expect(answers).toHaveLength(2);
    line.ask("topic");
    line.stop();
    answers[1]();
    await vi.advanceTimersByTimeAsync(5000);
    expect(answers).toHaveLength(2);
  });
});
