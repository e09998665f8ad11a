// The page's side of the search worker: one worker per signed-in account, started when the page
// is idle after its first drawing, told which store to read and which topics changed, and asked
// queries whose answers come back by number. A session reset ends the worker and everything it
// indexed; the next account starts a new one.
import { onSessionReset } from "../base/sessionReset";
import type { TextGroup, TopicDocs } from "./searchIndex";
import type { FromWorker, ToWorker } from "./searchProtocol";

/** What the client needs of a worker (a Worker, or a stand-in in the tests). */
export interface WorkerLike {
  postMessage(message: ToWorker): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<FromWorker>) => void) | null;
  onerror?: ((event: ErrorEvent) => void) | null;
}

export interface SearchProgress {
  entries: number;
  pending: number;
}

export class SearchClient {
  private worker: WorkerLike | null = null;
  private seq = 0;
  private readonly waiting = new Map<number, (groups: TextGroup[] | null) => void>();
  private progressNow: SearchProgress = { entries: 0, pending: 0 };
  private readonly listeners = new Set<() => void>();
  private account: string | null | undefined;
  private markIndexed = false;

  constructor(private readonly create: () => WorkerLike) {}

  private ensure(): WorkerLike | null {
    if (this.worker) return this.worker;
    try {
      this.worker = this.create();
    } catch (error) {
      if (!(error instanceof NoWorker)) console.error("Failed to start the search worker:", error);
      return null;
    }
    this.worker.onmessage = (event) => this.receive(event.data);
    this.worker.onerror = (event) => console.error("The search worker failed:", event.message);
    return this.worker;
  }

  private receive(message: FromWorker): void {
    if (message.type === "results") {
      this.waiting.get(message.seq)?.(message.groups);
      this.waiting.delete(message.seq);
    } else if (message.type === "progress") {
      this.progressNow = { entries: message.entries, pending: message.pending };
      // For the benchmarks: when the store's topics were all indexed after an open.
      if (this.markIndexed && message.pending === 0 && message.entries > 0) {
        this.markIndexed = false;
        performance.mark("kestrane-search-indexed", { detail: { entries: message.entries } });
      }
      for (const listener of [...this.listeners]) listener();
    }
  }

  /** Reads `account`'s store into the index (null: no store; only what is handed over). */
  open(account: string | null): void {
    if (this.account === account && this.worker) return;
    this.account = account;
    const worker = this.ensure();
    if (!worker) return;
    performance.mark("kestrane-search-open");
    this.markIndexed = true;
    worker.postMessage({ type: "open", account });
  }

  changed(topicIds: string[]): void {
    if (topicIds.length > 0) this.worker?.postMessage({ type: "changed", topicIds });
  }

  /** A topic as the page has it, for a window without a store. */
  put(docs: TopicDocs): void {
    this.ensure()?.postMessage({ type: "put", docs });
  }

  /**
   * The text results for a query; null when a later query was asked before this one's answer
   * came, or when there is no worker.
   */
  query(text: string, perKind: number): Promise<TextGroup[] | null> {
    const worker = this.worker;
    if (!worker || text.trim() === "") return Promise.resolve(worker ? [] : null);
    const seq = ++this.seq;
    for (const [older, resolve] of this.waiting) {
      resolve(null);
      this.waiting.delete(older);
    }
    return new Promise((resolve) => {
      this.waiting.set(seq, resolve);
      worker.postMessage({ type: "query", seq, text, perKind });
    });
  }

  get started(): boolean {
    return this.worker !== null;
  }

  progress = (): SearchProgress => this.progressNow;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Ends the worker and drops what it indexed; a later `open` starts anew. */
  stop(): void {
    this.worker?.terminate();
    this.worker = null;
    this.account = undefined;
    for (const resolve of this.waiting.values()) resolve(null);
    this.waiting.clear();
    this.progressNow = { entries: 0, pending: 0 };
    for (const listener of [...this.listeners]) listener();
  }
}

const makeWorker = (): WorkerLike => {
  // A page without workers (a test's document) searches names only.
  if (typeof Worker === "undefined") throw new NoWorker();
  return new Worker(new URL("./search.worker.ts", import.meta.url), { type: "module", name: "search" }) as unknown as WorkerLike;
};

class NoWorker extends Error {}

/** The window's search client; what it holds belongs to the signed-in user and goes at a reset. */
export const searchClient = new SearchClient(makeWorker);
onSessionReset(() => searchClient.stop());
