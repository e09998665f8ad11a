// When each watched topic is checked: all at once when the schedule starts, then every interval,
// at most a few requests at a time, none while offline, and a failing topic later each time.

export interface Clock {
  now: () => number;
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

export const realClock: Clock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface ScheduleOptions {
  /** Checks one topic; a rejection counts as a failure. */
  check: (id: string) => Promise<void>;
  /** Called once the checks under way have all ended (after a burst of checks). */
  onIdle?: () => void;
  isOnline?: () => boolean;
  clock?: Clock;
  intervalMs?: number;
  maxInFlight?: number;
  /** The longest wait after failures. */
  maxBackoffMs?: number;
}

export const CHECK_INTERVAL_MS = 10 * 60 * 1000;
export const MAX_BACKOFF_MS = 2 * 60 * 60 * 1000;

/** After `failures` failures in a row: the interval doubled per failure, up to the cap. */
export function nextDelay(failures: number, intervalMs = CHECK_INTERVAL_MS, maxBackoffMs = MAX_BACKOFF_MS): number {
  if (failures <= 0) return intervalMs;
  return Math.min(intervalMs * 2 ** Math.min(failures, 30), Math.max(maxBackoffMs, intervalMs));
}

interface Entry {
  due: number;
  failures: number;
  running: boolean;
}

export class CheckSchedule {
  private readonly entries = new Map<string, Entry>();
  private readonly check: (id: string) => Promise<void>;
  private readonly onIdle: () => void;
  private readonly isOnline: () => boolean;
  private readonly clock: Clock;
  private readonly intervalMs: number;
  private readonly maxInFlight: number;
  private readonly maxBackoffMs: number;
  private inFlight = 0;
  private timer: unknown = null;
  private stopped = false;
  private checkedSinceIdle = false;

  constructor(options: ScheduleOptions) {
    this.check = options.check;
    this.onIdle = options.onIdle ?? (() => {});
    this.isOnline = options.isOnline ?? (() => true);
    this.clock = options.clock ?? realClock;
    this.intervalMs = options.intervalMs ?? CHECK_INTERVAL_MS;
    this.maxInFlight = options.maxInFlight ?? 4;
    this.maxBackoffMs = options.maxBackoffMs ?? MAX_BACKOFF_MS;
  }

  /** The topics to check: new ones are due at once, others keep their time, missing ones go. */
  setTopics(ids: Iterable<string>): void {
    const wanted = new Set(ids);
    for (const id of [...this.entries.keys()]) if (!wanted.has(id)) this.entries.delete(id);
    const now = this.clock.now();
    for (const id of wanted) if (!this.entries.has(id)) this.entries.set(id, { due: now, failures: 0, running: false });
    this.pump();
  }

  /** The topic was just loaded by other means (its page): next check one interval from now. */
  checked(id: string): void {
    const entry = this.entries.get(id);
    if (!entry) return;
    entry.failures = 0;
    entry.due = this.clock.now() + this.intervalMs;
    this.pump();
  }

  /** Runs what is due; call again when the network comes back. */
  pump(): void {
    if (this.stopped) return;
    if (this.timer !== null) {
      this.clock.clearTimeout(this.timer);
      this.timer = null;
    }
    if (this.isOnline()) {
      const now = this.clock.now();
      const due = [...this.entries].filter(([, e]) => !e.running && e.due <= now).sort(([, a], [, b]) => a.due - b.due);
      for (const [id, entry] of due) {
        if (this.inFlight >= this.maxInFlight) break;
        this.start(id, entry);
      }
      if (this.inFlight < this.maxInFlight) {
        let next = Infinity;
        for (const entry of this.entries.values()) if (!entry.running) next = Math.min(next, entry.due);
        if (next !== Infinity) this.timer = this.clock.setTimeout(() => {
          this.timer = null;
          this.pump();
        }, Math.max(0, next - now));
      }
    }
    if (this.inFlight === 0 && this.checkedSinceIdle) {
      this.checkedSinceIdle = false;
      this.onIdle();
    }
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private start(id: string, entry: Entry): void {
    entry.running = true;
    this.inFlight++;
    this.checkedSinceIdle = true;
    const settle = (ok: boolean) => {
      entry.running = false;
      this.inFlight--;
      if (ok) entry.failures = 0;
      else entry.failures++;
      entry.due = this.clock.now() + nextDelay(entry.failures, this.intervalMs, this.maxBackoffMs);
      this.pump();
    };
    let running: Promise<void>;
    try {
      running = this.check(id);
    } catch (error) {
      running = Promise.reject(error);
    }
    running.then(
      () => settle(true),
      () => settle(false),
    );
  }
}
