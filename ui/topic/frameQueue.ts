// Work that arrives faster than frames: queued, then handled a frame's budget at a time in a task
// of its own just after each frame, so that one frame's layout and paint never wait for a batch.

/** Longest stretch of handling in one frame; the rest waits for the next frame. */
const FRAME_BUDGET_MS = 8;
/** Items are handled at the next frame, or after this at the latest (a hidden page has no frames). */
const FLUSH_FALLBACK_MS = 100;

/** Handles items from the front of `items` until `deadline` (a `performance.now()` time); returns how many. */
export type BatchHandler<T> = (items: readonly T[], deadline: number) => number;

interface FlushHandle {
  frame: number;
  channel: MessageChannel | null;
  timer: ReturnType<typeof setTimeout>;
}

export class FrameQueue<T> {
  private items: T[] = [];
  private pending: FlushHandle | null = null;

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
    if (this.pending) return;
    const run = () => this.flush(performance.now() + FRAME_BUDGET_MS);
    const pending: FlushHandle = { frame: 0, channel: null, timer: setTimeout(run, FLUSH_FALLBACK_MS) };
    pending.frame = requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = run;
      channel.port2.postMessage(null);
      pending.channel = channel;
    });
    this.pending = pending;
  }

  private cancel() {
    const pending = this.pending;
    if (!pending) return;
    this.pending = null;
    cancelAnimationFrame(pending.frame);
    pending.channel?.port1.close();
    clearTimeout(pending.timer);
  }
}
