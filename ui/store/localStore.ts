// The signed-in account's local store for the whole window: the session opens it as soon as it
// knows the account (before the service has confirmed the sign-in, so that a start draws what was
// stored at once), deletes it at logout, and deletes every other account's store when another user
// signs in. Features read and write through the functions below; each resolves to null / false
// when no store is open (signed out, or a window without IndexedDB).
import type { CalendarEvent, ConversationMessage, Topic, TopicTree } from "../api/records";
import {
  AccountStore,
  deleteAccountStore,
  storedAccounts,
  type LedgerEntry,
  type StoreKind,
  type StoreOptions,
  type Stored,
} from "./accountStore";

export type { Stored, StoreKind } from "./accountStore";

/** A record of the current account was written or removed, in this window or another. */
export interface StoreChange {
  kind: StoreKind;
  key: string;
}

let current: { account: string; ready: Promise<AccountStore | null>; firstTree: Promise<Stored<TopicTree> | null> | null } | null = null;
const listeners = new Set<(change: StoreChange) => void>();
const CHANNEL = "kestrane-store";
let channel: BroadcastChannel | null = null;

function announce(change: StoreChange, fromHere: boolean): void {
  for (const listener of [...listeners]) listener(change);
  if (fromHere && current) channel?.postMessage({ account: current.account, ...change });
}

function listenToOtherWindows(): void {
  if (channel !== null || typeof BroadcastChannel === "undefined") return;
  channel = new BroadcastChannel(CHANNEL);
  channel.onmessage = (event: MessageEvent) => {
    const data = event.data as Partial<StoreChange & { account: string }> | null;
    if (!data || data.account !== current?.account || typeof data.kind !== "string" || typeof data.key !== "string") return;
    announce({ kind: data.kind as StoreKind, key: data.key }, false);
  };
}

/**
 * Opens `account`'s store for this window (null: none); the store of the account before is
 * closed. Opening the account already open does nothing.
 */
export function openAccountStore(account: string | null, options?: StoreOptions): Promise<AccountStore | null> {
  if (current?.account === account && account !== null) return current.ready;
  const previous = current;
  current = null;
  void previous?.ready.then((store) => store?.close());
  if (account === null) return Promise.resolve(null);
  listenToOtherWindows();
  const ready = AccountStore.open(account, options).catch((error: unknown) => {
    console.error("Failed to open the local store:", error);
    return null;
  });
  // The tree is read as soon as the store is open, beside the page's first drawing: a start
  // draws it the moment the Library asks.
  current = { account, ready, firstTree: ready.then((store) => (store ? readTreeFrom(store) : null)) };
  return ready;
}

/** The open store once it is ready; null when none is open. */
export function currentStore(): Promise<AccountStore | null> {
  return current?.ready ?? Promise.resolve(null);
}

/** The account whose store is open (or opening). */
export function currentAccount(): string | null {
  return current?.account ?? null;
}

/** Deletes everything `account` has stored; closes its store first when it is open. */
export async function deleteAccountData(account: string): Promise<void> {
  if (current?.account === account) await openAccountStore(null);
  try {
    await deleteAccountStore(account);
  } catch (error) {
    console.error("Failed to delete the local store:", error);
  }
}

/** Deletes the stores of every account but `kept`. */
export async function deleteOtherAccounts(kept: string): Promise<void> {
  let accounts: string[] = [];
  try {
    accounts = await storedAccounts();
  } catch (error) {
    console.error("Failed to list the local stores:", error);
  }
  await Promise.all(accounts.filter((account) => account !== kept).map(deleteAccountData));
}

/** Calls `listener` on every change of the current account's records; returns the unsubscription. */
export function onStoreChange(listener: (change: StoreChange) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

async function read<T>(kind: StoreKind, key: string): Promise<Stored<T> | null> {
  const store = await currentStore();
  return store ? store.read<T>(kind, key) : null;
}

async function write(kind: StoreKind, key: string, value: unknown, account?: string): Promise<boolean> {
  const store = await currentStore();
  // The account changed while the store opened: this answer belongs to the one before.
  if (!store || store.isClosed || (account !== undefined && store.account !== account)) return false;
  const stored = await store.write(kind, key, value);
  if (stored) announce({ kind, key }, true);
  return stored;
}

// The tree is stored as its JSON text: a large tree is read back faster as one text than as
// tens of thousands of objects. A tree stored as objects is read too.
async function readTreeFrom(store: AccountStore): Promise<Stored<TopicTree> | null> {
  const stored = await store.read<TopicTree | string>("tree", "tree");
  if (stored === null || typeof stored.value !== "string") return stored as Stored<TopicTree> | null;
  try {
    return { value: JSON.parse(stored.value) as TopicTree, storedAt: stored.storedAt };
  } catch (error) {
    console.error("Failed to read the stored tree, dropping it:", error);
    await store.remove("tree", "tree");
    return null;
  }
}

export async function readTree(): Promise<Stored<TopicTree> | null> {
  const first = current?.firstTree ?? null;
  if (current) current.firstTree = null;
  if (first) return first;
  const store = await currentStore();
  return store ? readTreeFrom(store) : null;
}
export const writeTree = (tree: TopicTree) => write("tree", "tree", JSON.stringify(tree));

/** A topic as the service last answered it (its feed may be cut short by the bound). */
export const readTopic = (id: string) => read<Topic>("topics", id);
export const writeTopic = (id: string, topic: Topic) => write("topics", id, topic);

/** The ids of the stored topics and when each was stored, without reading them. */
export async function listStoredTopics(): Promise<Array<{ id: string; storedAt: number }>> {
  const store = await currentStore();
  return store ? store.list("topics").map((entry: LedgerEntry) => ({ id: entry.key, storedAt: entry.storedAt })) : [];
}

/** The first page of a topic's conversation (the newest messages), as the topic page loads it. */
export const readConversation = (id: string) => read<ConversationMessage[]>("conversations", id);
export const writeConversation = (id: string, messages: ConversationMessage[]) => write("conversations", id, messages);

export const readCalendar = () => read<CalendarEvent[]>("calendar", "events");
export const writeCalendar = (events: CalendarEvent[]) => write("calendar", "events", events);

/**
 * The account's own state by name ("alerts": the Alerts record's stored text). With `account`,
 * only that account's store is read or written (null / false when another one is open).
 */
export async function readState<T>(name: string, account?: string): Promise<Stored<T> | null> {
  const store = await currentStore();
  if (!store || (account !== undefined && store.account !== account)) return null;
  return store.read<T>("state", name);
}
export const writeState = (name: string, value: unknown, account?: string) => write("state", name, value, account);

/** The account's state records whose names begin with `prefix`, with their names (empty when no store is open). */
export async function readStates<T>(prefix: string, account?: string): Promise<Array<{ name: string; stored: Stored<T> }>> {
  const store = await currentStore();
  if (!store || (account !== undefined && store.account !== account)) return [];
  const names = store
    .list("state")
    .map((entry: LedgerEntry) => entry.key)
    .filter((name) => name.startsWith(prefix));
  const records = await Promise.all(names.map(async (name) => ({ name, stored: await store.read<T>("state", name) })));
  return records.filter((record): record is { name: string; stored: Stored<T> } => record.stored !== null);
}
