// One account's local store: an IndexedDB database of what the service last answered (the tree,
// each topic, the last page of each conversation, the calendar) and the account's own state (the
// Alerts record). It is a copy, never the truth: anything unreadable in it is dropped and read
// again from the service, and a write that does not fit is given up after making room once.
import { deleteDB, openDB, type IDBPDatabase, type IDBPTransaction } from "idb";

/** The record kinds, one object store each. */
export const STORE_KINDS = ["tree", "topics", "conversations", "calendar", "state"] as const;
export type StoreKind = (typeof STORE_KINDS)[number];

/** A stored record: what was stored and when (ms since the epoch; 0 when not known). */
export interface Stored<T> {
  value: T;
  storedAt: number;
}

/** What the ledger knows of each record without reading it. */
export interface LedgerEntry {
  kind: StoreKind;
  key: string;
  /** Characters of the record's JSON text: the measure of the bound. */
  size: number;
  storedAt: number;
}

/** The layout's version. 1: bare records, no ledger; 2: records with their time, the ledger, state. */
export const STORE_VERSION = 2;
const LEDGER = "ledger";
/** Default bound of one account's store, in characters of JSON (about bytes for most text). */
export const DEFAULT_BOUND = 50 * 1024 * 1024;
/** Old per-account records of the page's local storage taken into the store once: key prefix → state name. */
const LOCAL_RECORDS: Record<string, string> = { "alerts:": "alerts", "alertsJournal:": "alerts" };
/** Of those, the journals of this version's changes: taken in whenever present, after the old records. */
const JOURNALS = new Set(["alertsJournal:"]);

export function databaseName(account: string): string {
  return `kestrane-account:${account}`;
}
export const DATABASE_PREFIX = "kestrane-account:";

const ledgerId = (kind: StoreKind, key: string) => `${kind}/${key}`;

export function isQuotaError(error: unknown): boolean {
  return (
    error !== null && typeof error === "object" && (error as { name?: unknown }).name === "QuotaExceededError"
  );
}

type UpgradeTransaction = IDBPTransaction<unknown, string[], "versionchange">;

/** Brings a database of an older layout up to this one, keeping its records. */
async function upgrade(db: IDBPDatabase, oldVersion: number, transaction: UpgradeTransaction): Promise<void> {
  for (const kind of STORE_KINDS) if (!db.objectStoreNames.contains(kind)) db.createObjectStore(kind);
  if (!db.objectStoreNames.contains(LEDGER)) db.createObjectStore(LEDGER);
  if (oldVersion === 1) {
    // Version 1 kept the bare answers: each gets its envelope (time unknown) and a ledger entry.
    const ledger = transaction.objectStore(LEDGER);
    for (const kind of STORE_KINDS) {
      const store = transaction.objectStore(kind);
      let cursor = await store.openCursor();
      while (cursor) {
        const key = String(cursor.key);
        const value: unknown = cursor.value;
        const text = JSON.stringify(value) ?? "null";
        await cursor.update({ value, storedAt: 0 } satisfies Stored<unknown>);
        await ledger.put({ kind, key, size: text.length + key.length, storedAt: 0 } satisfies LedgerEntry, ledgerId(kind, key));
        cursor = await cursor.continue();
      }
    }
  }
}

function isStored(value: unknown): value is Stored<unknown> {
  return value !== null && typeof value === "object" && "value" in value && typeof (value as Stored<unknown>).storedAt === "number";
}

function isLedgerEntry(value: unknown): value is LedgerEntry {
  if (value === null || typeof value !== "object") return false;
  const entry = value as LedgerEntry;
  return (STORE_KINDS as readonly unknown[]).includes(entry.kind) && typeof entry.key === "string" && typeof entry.size === "number";
}

export interface StoreOptions {
  /** Characters the account's records may take together. */
  bound?: number;
}

export class AccountStore {
  private usage = 0;
  private closed = false;

  private constructor(
    readonly account: string,
    private readonly db: IDBPDatabase,
    private readonly ledger: Map<string, LedgerEntry>,
    readonly bound: number,
  ) {
    for (const entry of ledger.values()) this.usage += entry.size;
  }

  /**
   * Opens the account's store, upgrading an older layout. A store that cannot be opened or read
   * (a newer layout, a broken database) is deleted and made anew; null when even that fails (no
   * IndexedDB in this window): the UI then works from the service alone.
   */
  static async open(account: string, options: StoreOptions = {}): Promise<AccountStore | null> {
    if (typeof indexedDB === "undefined") return null;
    const bound = options.bound ?? DEFAULT_BOUND;
    for (let attempt = 0; attempt < 2; attempt++) {
      let db: IDBPDatabase | null = null;
      try {
        db = await openDB(databaseName(account), STORE_VERSION, {
          upgrade: (database, oldVersion, _newVersion, transaction) => {
            // The upgrade transaction waits for these steps; a failure aborts it and the open fails.
            void upgrade(database, oldVersion, transaction as unknown as UpgradeTransaction).catch((error: unknown) => {
              console.error("Failed to upgrade the local store:", error);
              transaction.abort();
            });
          },
        });
        for (const name of [...STORE_KINDS, LEDGER]) if (!db.objectStoreNames.contains(name)) throw new Error(`the store lacks "${name}"`);
        const ledger = new Map<string, LedgerEntry>();
        const ids = await db.getAllKeys(LEDGER);
        const entries = await db.getAll(LEDGER);
        ids.forEach((id, index) => {
          if (isLedgerEntry(entries[index])) ledger.set(String(id), entries[index]);
        });
        const store = new AccountStore(account, db, ledger, bound);
        db.addEventListener("versionchange", () => store.close());
        await store.takeLocalRecords();
        return store;
      } catch (error) {
        db?.close();
        console.error("Failed to open the local store, making it anew:", error);
        try {
          await deleteDB(databaseName(account));
        } catch (deleteError) {
          console.error("Failed to delete the local store:", deleteError);
          return null;
        }
      }
    }
    return null;
  }

  /** Characters the records take together. */
  get size(): number {
    return this.usage;
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.db.close();
  }

  get isClosed(): boolean {
    return this.closed;
  }

  /** The stored record, or null when there is none or it cannot be read (then it is dropped). */
  async read<T>(kind: StoreKind, key: string): Promise<Stored<T> | null> {
    if (this.closed) return null;
    try {
      const record: unknown = await this.db.get(kind, key);
      if (record === undefined) return null;
      if (isStored(record)) return record as Stored<T>;
      console.error("Failed to read a stored record, dropping it:", ledgerId(kind, key));
      await this.remove(kind, key);
    } catch (error) {
      console.error("Failed to read the local store:", error);
    }
    return null;
  }

  /** The keys of a kind with their sizes and times, from the ledger (no record is read). */
  list(kind: StoreKind): LedgerEntry[] {
    return [...this.ledger.values()].filter((entry) => entry.kind === kind);
  }

  /**
   * Stores a record. When the store would pass its bound, the oldest feed items of the largest
   * topics go first, then the records stored longest ago. When the browser's quota refuses the
   * write, room is made and it is tried once more. Resolves false when it was not stored.
   */
  async write(kind: StoreKind, key: string, value: unknown, storedAt = Date.now()): Promise<boolean> {
    if (this.closed) return false;
    const size = (JSON.stringify(value) ?? "null").length + key.length;
    if (size > this.bound) return false;
    for (let attempt = 0; ; attempt++) {
      try {
        await this.put(kind, key, value, size, storedAt);
        break;
      } catch (error) {
        if (this.closed) return false;
        if (!isQuotaError(error) || attempt > 0) {
          console.error("Failed to store a record:", error);
          return false;
        }
        // The browser's quota is below the bound: keep within what is stored now less this record's room.
        if (!(await this.trimQuietly(Math.max(0, this.usage - size), new Set([ledgerId(kind, key)])))) return false;
      }
    }
    if (this.usage > this.bound) await this.trimQuietly(this.bound, new Set([ledgerId(kind, key)]));
    return true;
  }

  async remove(kind: StoreKind, key: string): Promise<void> {
    if (this.closed) return;
    const id = ledgerId(kind, key);
    const transaction = this.db.transaction([kind, LEDGER], "readwrite");
    await Promise.all([transaction.objectStore(kind).delete(key), transaction.objectStore(LEDGER).delete(id), transaction.done]);
    const entry = this.ledger.get(id);
    if (entry) this.usage -= entry.size;
    this.ledger.delete(id);
  }

  private async put(kind: StoreKind, key: string, value: unknown, size: number, storedAt: number): Promise<void> {
    const id = ledgerId(kind, key);
    const entry: LedgerEntry = { kind, key, size, storedAt };
    const transaction = this.db.transaction([kind, LEDGER], "readwrite");
    await Promise.all([
      transaction.objectStore(kind).put({ value, storedAt } satisfies Stored<unknown>, key),
      transaction.objectStore(LEDGER).put(entry, id),
      transaction.done,
    ]);
    this.usage += size - (this.ledger.get(id)?.size ?? 0);
    this.ledger.set(id, entry);
  }

  private async trimQuietly(target: number, keep: ReadonlySet<string>): Promise<boolean> {
    try {
      await this.trim(target, keep);
      return true;
    } catch (error) {
      console.error("Failed to make room in the local store:", error);
      return false;
    }
  }

  /**
   * Makes the records take at most `target` characters: the largest topic loses its oldest feed
   * items (the end of its feed, which the service sends newest first) while any topic has items
   * to lose; then whole records go, those stored longest ago first. `keep` is never removed.
   */
  private async trim(target: number, keep: ReadonlySet<string>): Promise<void> {
    while (this.usage > target && !this.closed) {
      const topics = this.list("topics")
        .filter((entry) => !keep.has(ledgerId(entry.kind, entry.key)))
        .sort((a, b) => b.size - a.size);
      let trimmed = false;
      for (const entry of topics) {
        const stored = await this.read<{ news?: unknown[] }>("topics", entry.key);
        const news = stored?.value?.news;
        if (!stored || !Array.isArray(news) || news.length === 0) continue;
        // About the share of the feed that the excess is of this record, at least one item.
        const excess = this.usage - target;
        const share = Math.min(1, excess / Math.max(1, entry.size));
        const drop = Math.max(1, Math.ceil(news.length * share));
        const value = { ...stored.value, news: news.slice(0, news.length - drop) };
        try {
          await this.put("topics", entry.key, value, (JSON.stringify(value) ?? "null").length + entry.key.length, stored.storedAt);
        } catch {
          // A quota that refuses even the shorter record: the record goes whole.
          await this.remove("topics", entry.key);
        }
        trimmed = true;
        break;
      }
      if (trimmed) continue;
      const oldest = [...this.ledger.values()]
        .filter((entry) => !keep.has(ledgerId(entry.kind, entry.key)))
        .sort((a, b) => a.storedAt - b.storedAt)[0];
      if (!oldest) return;
      await this.remove(oldest.kind, oldest.key);
    }
  }

  /**
   * Takes in the account's records kept in the page's local storage: those of older versions
   * (once), and the journal of a change the user made that a closing window may not have stored
   * here yet (local storage is written at once; the journal is newer than the store's record).
   */
  private async takeLocalRecords(): Promise<void> {
    for (const [prefix, name] of Object.entries(LOCAL_RECORDS)) {
      let text: string | null = null;
      try {
        text = localStorage.getItem(prefix + this.account);
      } catch {
        return;
      }
      if (text === null) continue;
      const journal = JOURNALS.has(prefix);
      if ((journal || !this.ledger.has(ledgerId("state", name))) && !(await this.write("state", name, text))) continue;
      localStorage.removeItem(prefix + this.account);
    }
  }
}

/** Deletes an account's store; the old local-storage records of the account go too. */
export async function deleteAccountStore(account: string): Promise<void> {
  for (const prefix of Object.keys(LOCAL_RECORDS)) {
    try {
      localStorage.removeItem(prefix + account);
    } catch {
      // storage that cannot be read holds nothing to delete
    }
  }
  if (typeof indexedDB !== "undefined") await deleteDB(databaseName(account));
}

/** The accounts that have a store in this window (empty when the browser cannot list databases). */
export async function storedAccounts(): Promise<string[]> {
  if (typeof indexedDB === "undefined" || typeof indexedDB.databases !== "function") return [];
  const databases = await indexedDB.databases();
  return databases
    .map((database) => database.name ?? "")
    .filter((name) => name.startsWith(DATABASE_PREFIX))
    .map((name) => name.slice(DATABASE_PREFIX.length));
}
