// The search worker's work, apart from the worker itself so that tests drive it directly: it reads
// the account's stored topics one at a time into the index and answers queries in between. A long
// feed is indexed in slices, so a query never waits for more than one slice.
import type { FromWorker, ToWorker } from "./searchProtocol";
import { TextIndex } from "./searchIndex";
import type { SearchSource } from "./storeReader";
import { topicDocs } from "./topicDocs";

/** Feed items indexed between two looks at the messages that wait. */
export const NEWS_SLICE = 400;

/** Lets waiting messages (queries) run before the next slice. */
const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export class SearchHost {
  readonly index = new TextIndex();
  private source: SearchSource | null = null;
  /** Topics still to read, in order, each once. */
  private readonly queue = new Set<string>();
  private generation = 0;
  private pumping = false;
  private opened = false;
  /** The account whose store is read; its store may be made only after the worker opened. */
  private account: string | null = null;
  /** Resolves when the queue is empty (tests and the benchmark wait for it). */
  idle: Promise<void> = Promise.resolve();
  private settle: (() => void) | null = null;

  constructor(
    private readonly post: (message: FromWorker) => void,
    private readonly openSource: (account: string) => Promise<SearchSource | null>,
  ) {}

  receive(message: ToWorker): void {
    switch (message.type) {
      case "open":
        void this.open(message.account);
        break;
      case "changed":
        for (const id of message.topicIds) {
          this.queue.delete(id);
          this.queue.add(id);
        }
        this.pump();
        break;
      case "put":
        // The store's copy, with its conversation, goes first; the page's fills in where none is.
        if (this.source && this.index.has(message.docs.topicId)) break;
        this.index.putTopic(message.docs);
        this.progress();
        break;
      case "query":
        this.post({ type: "results", seq: message.seq, groups: this.index.search(message.text, message.perKind) });
        break;
    }
  }

  private async open(account: string | null): Promise<void> {
    const generation = ++this.generation;
    // Topics handed over before the first store are kept; another store's are not.
    if (this.opened) {
      this.source?.close();
      this.source = null;
      this.queue.clear();
      this.index.clear();
      this.progress();
    }
    this.opened = true;
    this.account = account;
    if (account === null) return;
    const source = await this.openSource(account);
    if (generation !== this.generation) return source?.close();
    this.source = source;
    // No store yet: the first topic written to it opens it (see run).
    if (!source) return;
    const ids = await source.topicIds().catch(() => []);
    if (generation !== this.generation) return;
    for (const id of ids) this.queue.add(id);
    this.pump();
  }

  private pump(): void {
    if (this.pumping || this.queue.size === 0) return;
    this.pumping = true;
    this.idle = new Promise((resolve) => (this.settle = resolve));
    void this.run().finally(() => {
      this.pumping = false;
      this.progress();
      if (this.queue.size > 0) this.pump();
      else this.settle?.();
    });
  }

  private async run(): Promise<void> {
    const generation = this.generation;
    if (!this.source && this.account !== null) {
      const source = await this.openSource(this.account);
      if (generation !== this.generation) return source?.close();
      this.source ??= source;
    }
    // Nothing to read the topics from: they wait for no one.
    if (!this.source) this.queue.clear();
    while (this.queue.size > 0 && generation === this.generation && this.source) {
      const [id] = this.queue;
      this.queue.delete(id);
      let stored;
      try {
        stored = await this.source.read(id);
      } catch (error) {
        console.error("Failed to read a stored topic for the search:", error);
        continue;
      }
      if (generation !== this.generation) return;
      if (stored.topic === null) {
        this.index.removeTopic(id);
        continue;
      }
      const docs = topicDocs(id, stored.topic, stored.messages);
      this.index.startTopic(id, docs.topicName, docs.summary, docs.messages);
      for (let at = 0; at < docs.news.length; at += NEWS_SLICE) {
        this.index.addNews(id, docs.news.slice(at, at + NEWS_SLICE));
        await nextTurn();
        // Read again meanwhile (a newer record): that reading replaces this one.
        if (generation !== this.generation || this.queue.has(id)) break;
      }
      this.progress();
    }
  }

  private progress(): void {
    this.post({ type: "progress", entries: this.index.size, pending: this.queue.size });
  }
}
