// Reloads of the shown topic asked for by its update stream. However fast the events come, one
// reload is on its way at a time and a new one leaves at most once per interval; asks that come
// meanwhile merge into one trailing reload of the strongest kind, so the last state is never lost.

/** "topic": the topic again; "topicAndLog": the topic and its agent log. */
export type ReloadKind = "topic" | "topicAndLog";

export const RELOAD_INTERVAL_MS = 1000;

const RANK: Record<ReloadKind, number> = { topic: 1, topicAndLog: 2 };

export class ReloadLine {
  private inFlight = false;
  private queued: ReloadKind | null = null;
  private lastStart = -Infinity;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;

  /** `run` performs one reload and settles when its answer has been taken (or has failed). */
  constructor(
    private readonly run: (kind: ReloadKind) => Promise<unknown>,
    private readonly intervalMs = RELOAD_INTERVAL_MS,
  ) {}

  ask(kind: ReloadKind) {
    if (this.stopped) return;
    if (this.queued === null || RANK[kind] > RANK[this.queued]) this.queued = kind;
    this.pump();
  }

  /** No reload leaves after this; one on its way still settles. */
  stop() {
    this.stopped = true;
    this.queued = null;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private pump() {
    if (this.stopped || this.inFlight || this.timer !== null || this.queued === null) return;
    const wait = this.lastStart + this.intervalMs - performance.now();
    if (wait > 0) {
      this.timer = setTimeout(() => {
        this.timer = null;
        this.pump();
      }, wait);
      return;
    }
    const kind = this.queued;
    this.queued = null;
    this.inFlight = true;
    this.lastStart = performance.now();
    const settle = () => {
      this.inFlight = false;
      this.pump();
    };
    this.run(kind).then(settle, settle);
  }
}
