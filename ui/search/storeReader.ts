// The search worker's read-only view of an account's local store. It opens the database as it is
// (never making or upgrading one: a missing store stays missing) and closes as soon as the page
// asks for a newer layout or deletes the store, so it never holds up a logout.
import { openDB, type IDBPDatabase } from "idb";
import type { ConversationMessage, Topic } from "../api/records";
import { databaseName } from "../store/accountStore";

export interface StoredTopic {
  topic: Topic | null;
  messages: ConversationMessage[];
}

/** What the search worker reads: the stored topics' ids, and one topic with its conversation. */
export interface SearchSource {
  topicIds(): Promise<string[]>;
  read(topicId: string): Promise<StoredTopic>;
  close(): void;
}

const valueOf = <T>(record: unknown): T | null =>
  record !== null && typeof record === "object" && "value" in record ? ((record as { value: T }).value ?? null) : null;

export async function openStoreSource(account: string): Promise<SearchSource | null> {
  if (typeof indexedDB === "undefined") return null;
  let db: IDBPDatabase;
  try {
    db = await openDB(databaseName(account), undefined, {
      // No store yet (or one being made): nothing to read, and none is made here.
      upgrade: (_db, _old, _new, transaction) => transaction.abort(),
    });
  } catch {
    return null;
  }
  let closed = false;
  const close = () => {
    if (!closed) db.close();
    closed = true;
  };
  db.addEventListener("versionchange", close);
  const has = (name: string) => !closed && db.objectStoreNames.contains(name);
  return {
    async topicIds() {
      if (!has("topics")) return [];
      return (await db.getAllKeys("topics")).map(String);
    },
    async read(topicId) {
      if (!has("topics")) return { topic: null, messages: [] };
      const [topic, messages] = await Promise.all([
        db.get("topics", topicId),
        has("conversations") ? db.get("conversations", topicId) : undefined,
      ]);
      const list = valueOf<ConversationMessage[]>(messages);
      return { topic: valueOf<Topic>(topic), messages: Array.isArray(list) ? list : [] };
    },
    close,
  };
}
