// The messages between the page and the search worker. The page says whose store to read and
// which topics changed, and asks queries by number; the worker answers each query with the same
// number (the page drops an answer to a query it no longer shows) and reports its progress.
import type { TextGroup, TopicDocs } from "./searchIndex";

export type ToWorker =
  /** Read every stored topic of `account`'s store (null: none), dropping what was indexed before. */
  | { type: "open"; account: string | null }
  /** These topics were written or removed in the store: read them again. */
  | { type: "changed"; topicIds: string[] }
  /** A topic's texts handed over directly (no store: the topic as the page loaded it). */
  | { type: "put"; docs: TopicDocs }
  | { type: "query"; seq: number; text: string; perKind: number };

export type FromWorker =
  | { type: "results"; seq: number; groups: TextGroup[] }
  /** `entries` indexed so far; `pending` topics still to read. */
  | { type: "progress"; entries: number; pending: number };
