// When each watched topic is checked: all at once when the schedule starts, then every interval,
// at most a few requests at a time, none while offline, and a failing topic later each time. A
// check of everything comes on demand, and when the window returns after a while hidden.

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
/** The intervals a user may choose, in minutes. */
export const INTERVAL_CHOICES = [5, 10, 30, 60] as const;
export const DEFAULT_INTERVAL_MINUTES = 10;
/** A window hidden for longer than this checks everything when it comes back. */
export const RETURN_AFTER_MS = 60 * 1000;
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
  /** When its last check ended (or the user loaded it); null before the first. */
  last: number | null;
}

interface Waiter {
  ids: Set<string>;
  done: () => void;
}

export class CheckSchedule {
  private readonly entries = new Map<string, Entry>();
  private readonly check: (id: string) => Promise<void>;
  private readonly onIdle: () => void;
  private readonly isOnline: () => boolean;
  private readonly clock: Clock;
  private intervalMs: number;
  private readonly maxInFlight: number;
  private readonly maxBackoffMs: number;
  private inFlight = 0;
  private timer: unknown = null;
  private stopped = false;
  private checkedSinceIdle = false;
  private waiters: Waiter[] = [];
  private hiddenSince: number | null = null;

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
    for (const id of wanted) if (!this.entries.has(id)) this.entries.set(id, { due: now, failures: 0, running: false, last: null });
    for (const waiter of this.waiters) for (const id of waiter.ids) if (!wanted.has(id)) waiter.ids.delete(id);
    this.release();
    this.pump();
  }

  /** The topic was just loaded by other means (its page): next check one interval from now. */
  checked(id: string): void {
    const entry = this.entries.get(id);
    if (!entry) return;
    entry.failures = 0;
    entry.last = this.clock.now();
    entry.due = entry.last + this.intervalMs;
    this.pump();
  }

  /** A new interval: each topic's next check counts from its last one. */
  setIntervalMs(intervalMs: number): void {
    if (intervalMs === this.intervalMs) return;
    this.intervalMs = intervalMs;
    for (const entry of this.entries.values())
      if (!entry.running && entry.last !== null) entry.due = entry.last + nextDelay(entry.failures, intervalMs, this.maxBackoffMs);
    this.pump();
  }

  /**
   * Checks the topics now, still a few at a time. With `failing` false (the checks the client
   * starts by itself) a topic waiting after failures keeps its wait. Resolves once each topic
   * concerned has been checked (at once when offline or when there is nothing to check). The
   * topic `except` (just loaded by other means) keeps its time.
   */
  checkNow({ failing, except }: { failing: boolean; except?: string }): Promise<void> {
    if (this.stopped || !this.isOnline()) return Promise.resolve();
    const now = this.clock.now();
    const ids = new Set<string>();
    for (const [id, entry] of this.entries) {
      if (id === except) continue;
      if (entry.running) ids.add(id);
      else if (failing || entry.failures === 0) {
        entry.due = Math.min(entry.due, now);
        ids.add(id);
      }
    }
    if (ids.size === 0) return Promise.resolve();
    const done = new Promise<void>((resolve) => this.waiters.push({ ids, done: resolve }));
    this.pump();
    return done;
  }

  /** The window was hidden. */
  hidden(): void {
    if (this.hiddenSince === null) this.hiddenSince = this.clock.now();
  }

  /** The window is in view again: after more than a minute hidden, everything is checked. */
  shown(): void {
    const since = this.hiddenSince;
    this.hiddenSince = null;
    if (since !== null && this.clock.now() - since > RETURN_AFTER_MS) void this.checkNow({ failing: false });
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
    for (const waiter of this.waiters) waiter.done();
    this.waiters = [];
  }

  private release(): void {
    const open: Waiter[] = [];
    for (const waiter of this.waiters) if (waiter.ids.size === 0) waiter.done();
    else open.push(waiter);
    this.waiters = open;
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
      entry.last = this.clock.now();
      entry.due = entry.last + nextDelay(entry.failures, this.intervalMs, this.maxBackoffMs);
      for (const waiter of this.waiters) waiter.ids.delete(id);
      this.release();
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
