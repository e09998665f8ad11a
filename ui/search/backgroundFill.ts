// Fills the local store, in the background, with the topics of the Library that it does not hold
// yet, so that the search finds words of topics never opened. At most two requests are under way
// at once, each started only while the page is idle; nothing is asked while the service cannot be
// reached (it goes on once it can). A topic counts as done once its record is stored, so a later
// start goes on where this one stopped. A topic the service no longer has, or refuses, is skipped
// until the next start.

/** What the fill needs: the door to the service, the store, the idle time and the service's reach. */
export interface FillDeps {
  /** The ids of the topics stored already. */
  storedTopics(): Promise<string[]>;
  fetchTopic(id: string): Promise<unknown>;
  fetchConversation(id: string): Promise<unknown>;
  /** Stores a topic's answers (the conversation first: a stored topic is a finished one). */
  store(id: string, topic: unknown, conversation: unknown): Promise<boolean>;
  whenIdle(work: () => void): () => void;
  isReachable(): boolean;
  onReach(listener: (reachable: boolean) => void): () => void;
}

/** Requests under way at most. */
export const FILL_REQUESTS = 2;
/** The pause after a request that got no answer, before the next try (unless the service answers sooner). */
export const RETRY_MS = 5_000;

const GATEWAY = new Set([502, 503, 504]);

/** Whether the service answered and refused (not a lost answer, nor a gateway without one). */
const refused = (error: unknown) => {
  const status = error !== null && typeof error === "object" ? (error as { status?: unknown }).status : undefined;
  return typeof status === "number" && !GATEWAY.has(status);
};

export class BackgroundFill {
  private readonly todo: string[] = [];
  /** Topics listed once: stored, to do, done or skipped. */
  private readonly known = new Set<string>();
  private running = 0;
  private stopped = false;
  private waiting: (() => void) | null = null;
  private pause: ReturnType<typeof setTimeout> | null = null;
  private readonly unsubscribe: () => void;
  private settled: Array<() => void> = [];

  constructor(private readonly deps: FillDeps) {
    this.unsubscribe = deps.onReach((reachable) => {
      if (!reachable) return;
      if (this.pause !== null) clearTimeout(this.pause);
      this.pause = null;
      this.next();
    });
  }

  /** Fills the store with the topics of `topicIds` that it lacks (called again for each new tree). */
  async start(topicIds: readonly string[]): Promise<void> {
    const fresh = topicIds.filter((id) => !this.known.has(id));
    if (fresh.length === 0 || this.stopped) return;
    for (const id of fresh) this.known.add(id);
    let stored: Set<string>;
    try {
      stored = new Set(await this.deps.storedTopics());
    } catch (error) {
      console.error("Failed to list the stored topics:", error);
      return;
    }
    if (this.stopped) return;
    this.todo.push(...fresh.filter((id) => !stored.has(id)));
    this.next();
  }

  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    this.todo.length = 0;
    this.waiting?.();
    this.waiting = null;
    if (this.pause !== null) clearTimeout(this.pause);
    this.unsubscribe();
    this.settle();
  }

  /** Resolves once nothing is left to do or under way (tests wait for it). */
  done(): Promise<void> {
    if (this.stopped || (this.todo.length === 0 && this.running === 0 && this.waiting === null)) return Promise.resolve();
    return new Promise((resolve) => this.settled.push(resolve));
  }

  private settle(): void {
    for (const resolve of this.settled.splice(0)) resolve();
  }

  /** Starts one more topic when there is room, an idle moment and a reachable service. */
  private next(): void {
    if (this.stopped || this.waiting !== null || this.pause !== null || this.running + 1 > FILL_REQUESTS) return;
    if (this.todo.length === 0) {
      if (this.running === 0) this.settle();
      return;
    }
    if (!this.deps.isReachable()) return;
    this.waiting = this.deps.whenIdle(() => {
      this.waiting = null;
      if (this.stopped || this.pause !== null || !this.deps.isReachable()) return;
      const id = this.todo.shift();
      if (id === undefined) return this.next();
      this.running++;
      void this.fill(id).finally(() => {
        this.running--;
        this.next();
      });
      this.next();
    });
  }

  /** One topic: its conversation, then its record, one request after the other. */
  private async fill(id: string): Promise<void> {
    try {
      const conversation = await this.deps.fetchConversation(id);
      if (this.stopped) return;
      const topic = await this.deps.fetchTopic(id);
      if (this.stopped) return;
      await this.deps.store(id, topic, conversation);
    } catch (error) {
      if (this.stopped) return;
      // Refused (gone, forbidden): skipped. No answer: tried again once the service answers, or
      // after a pause, and nothing else is asked meanwhile.
      if (refused(error)) return;
      this.todo.unshift(id);
      if (this.pause === null)
        this.pause = setTimeout(() => {
          this.pause = null;
          this.next();
        }, RETRY_MS);
    }
  }
}
