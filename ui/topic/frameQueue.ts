// Work that arrives faster than frames: queued, then handled a frame's budget at a time in a task
// of its own just after each frame, so that one frame's layout and paint never wait for a batch.
import { afterNextFrame } from "../base/nextTask";

/** Longest stretch of handling in one frame; the rest waits for the next frame. */
const FRAME_BUDGET_MS = 8;

/** Handles items from the front of `items` until `deadline` (a `performance.now()` time); returns how many. */
export type BatchHandler<T> = (items: readonly T[], deadline: number) => number;

export class FrameQueue<T> {
  private items: T[] = [];
  private cancelPending: (() => void) | null = null;

  constructor(private readonly handle: BatchHandler<T>) {}

  get length() {
    return this.items.length;
  }

  push(item: T) {
    this.items.push(item);
    this.schedule();
  }

  /** Handles what is queued now, all of it unless a deadline is given; the rest goes to the next frame. */
  flush(deadline = Infinity) {
    this.cancel();
    if (this.items.length === 0) return;
    const items = this.items;
    const handled = this.handle(items, deadline);
    // Items pushed while handling went onto `items` too; keep what is left of it.
    this.items = handled >= items.length ? [] : items.slice(handled);
    if (this.items.length > 0) this.schedule();
  }

  /** Forgets what is queued and the pending flush. */
  drop() {
    this.items = [];
    this.cancel();
  }

  private schedule() {
    if (this.cancelPending) return;
    this.cancelPending = afterNextFrame(() => {
      this.cancelPending = null;
      this.flush(performance.now() + FRAME_BUDGET_MS);
    });
  }

  private cancel() {
    this.cancelPending?.();
    this.cancelPending = null;
  }
}
