// The account's local store over a real IndexedDB implementation (fake-indexeddb): layouts of
// older versions open, broken stores are made anew, the bound and the quota, deletion.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { openDB } from "idb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Topic } from "../api/records";
import { AccountStore, databaseName, STORE_VERSION } from "../store/accountStore";
import {
  deleteAccountData,
  deleteOtherAccounts,
  listStoredTopics,
  onStoreChange,
  openAccountStore,
  readState,
  readTopic,
  readTree,
  writeState,
  writeTopic,
  writeTree,
} from "../store/localStore";

const topic = (name: string, items: number): Topic => ({
  name,
  status: { active: false, label: "Monitoring" },
  insights: items,
  lastScan: "now",
  executiveSummary: { text: `${name} summary`, points: [] },
  // Newest first, as the service sends them.
  news: Array.from({ length: items }, (_, i) => ({ time: `${i} hours ago`, title: `${name} item ${i}`, summary: "x".repeat(80), tags: [] })),
});

const opened: AccountStore[] = [];
async function open(account: string, bound?: number): Promise<AccountStore> {
  const store = await AccountStore.open(account, { bound });
  expect(store).not.toBeNull();
  opened.push(store!);
  return store!;
}

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(async () => {
  for (const store of opened.splice(0)) store.close();
  await openAccountStore(null);
});

describe("layouts", () => {
  it("opens a store of the previous layout with its records, and its own layout again", async () => {
    // Version 1 kept the bare answers, without their time or a ledger.
    const old = await openDB(databaseName("u1"), 1, {
      upgrade(db) {
        for (const name of ["tree", "topics", "conversations", "calendar"]) db.createObjectStore(name);
      },
    });
    await old.put("tree", { roots: [{ id: 7, name: "Energy", icon: "topic" }] }, "tree");
    await old.put("topics", topic("Energy", 3), "7");
    old.close();

    const store = await open("u1");
    expect(await store.read("tree", "tree")).toEqual({ value: { roots: [{ id: 7, name: "Energy", icon: "topic" }] }, storedAt: 0 });
    expect((await store.read<Topic>("topics", "7"))?.value.news).toHaveLength(3);
    expect(store.list("topics").map((entry) => entry.key)).toEqual(["7"]);
    expect(store.size).toBeGreaterThan(0);
    await store.write("topics", "8", topic("Solar", 1), 1234);
    store.close();

    const again = await open("u1");
    expect(await again.read("topics", "8")).toMatchObject({ storedAt: 1234 });
    expect(again.list("topics").map((entry) => entry.key).sort()).toEqual(["7", "8"]);
  });

  it("takes the Alerts record kept in local storage by older versions once", async () => {
    localStorage.setItem("alerts:u1", '{"topics":{},"notifications":true}');
    localStorage.setItem("alerts:u2", "other account");
    await openAccountStore("u1");
    expect((await readState<string>("alerts"))?.value).toBe('{"topics":{},"notifications":true}');
    expect(localStorage.getItem("alerts:u1")).toBeNull();
    expect(localStorage.getItem("alerts:u2")).toBe("other account");

    // A record stored since is not replaced by a local one written by an older window later.
    await writeState("alerts", "newer");
    await openAccountStore(null);
    localStorage.setItem("alerts:u1", "older");
    await openAccountStore("u1");
    expect((await readState<string>("alerts"))?.value).toBe("newer");
    expect(localStorage.getItem("alerts:u1")).toBeNull();

    // The journal of a change that a closing window could not store takes the place of the record.
    await openAccountStore(null);
    localStorage.setItem("alertsJournal:u1", "changed before the window closed");
    await openAccountStore("u1");
    expect((await readState<string>("alerts"))?.value).toBe("changed before the window closed");
    expect(localStorage.getItem("alertsJournal:u1")).toBeNull();
  });

  it.each([
    ["a newer layout", async () => (await openDB(databaseName("u1"), STORE_VERSION + 5, { upgrade: (db) => void db.createObjectStore("x") })).close()],
    ["a database without the stores", async () => (await openDB(databaseName("u1"), STORE_VERSION, { upgrade: (db) => void db.createObjectStore("x") })).close()],
  ])("makes a store anew over %s", async (_name, make) => {
    await make();
    const store = await open("u1");
    expect(await store.write("tree", "tree", { roots: [] })).toBe(true);
    expect((await store.read("tree", "tree"))?.value).toEqual({ roots: [] });
  });

  it("drops a record it cannot read and goes on", async () => {
    const store = await open("u1");
    await store.write("topics", "1", topic("A", 1));
    store.close();
    const raw = await openDB(databaseName("u1"), STORE_VERSION);
    await raw.put("topics", "not an envelope", "1");
    raw.close();
    const again = await open("u1");
    expect(await again.read("topics", "1")).toBeNull();
    expect(again.list("topics")).toEqual([]);
    expect(again.size).toBe(0);
  });
});

describe("the bound", () => {
  it("cuts the oldest feed items of the largest topics first, then the records stored longest ago", async () => {
    const store = await open("u1", 12_000);
    await store.write("topics", "1", topic("A", 60), 1);
    await store.write("topics", "2", topic("B", 60), 2);
    expect(store.size).toBeLessThanOrEqual(12_000);
    const a = (await store.read<Topic>("topics", "1"))!.value;
    const b = (await store.read<Topic>("topics", "2"))!.value;
    // The newest items stay, the one just written is whole.
    expect(b.news).toHaveLength(60);
    expect(a.news.length).toBeGreaterThan(0);
    expect(a.news.length).toBeLessThan(60);
    expect(a.news[0].title).toBe("A item 0");
    expect(a.executiveSummary.text).toBe("A summary");

    // With no feed left to cut, whole records go, the oldest first; the one written stays.
    await store.write("state", "big", "y".repeat(11_700), 3);
    expect(store.size).toBeLessThanOrEqual(12_000);
    expect(await store.read("state", "big")).not.toBeNull();
    expect(await store.read("topics", "1")).toBeNull();
    expect(await store.read("topics", "2")).not.toBeNull();
    // A record larger than the bound is not stored, and nothing goes for it.
    expect(await store.write("state", "huge", "z".repeat(13_000))).toBe(false);
    expect(await store.read("state", "big")).not.toBeNull();
  });

  it("makes room and writes again when the browser's quota refuses a write", async () => {
    const store = await open("u1");
    await store.write("topics", "1", topic("A", 40), 1);
    const full = () => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    };
    const put = vi.spyOn(IDBObjectStore.prototype, "put").mockImplementationOnce(full);
    expect(await store.write("topics", "2", topic("B", 10))).toBe(true);
    expect((await store.read<Topic>("topics", "1"))!.value.news.length).toBeLessThan(40);
    expect((await store.read<Topic>("topics", "2"))!.value.news).toHaveLength(10);

    // A quota that refuses every write: the write is given up, nothing throws, the rest is readable.
    put.mockImplementation(full);
    expect(await store.write("topics", "3", topic("C", 1))).toBe(false);
    put.mockRestore();
    expect(await store.read("topics", "3")).toBeNull();
    expect(await store.read("topics", "2")).not.toBeNull();
  });
});

describe("the current account", () => {
  it("keeps each account's records apart and deletes them all at logout or another's sign-in", async () => {
    const changes: string[] = [];
    const stop = onStoreChange((change) => changes.push(`${change.kind}/${change.key}`));
    await openAccountStore("a");
    await writeTree({ roots: [{ id: 1, name: "A's", icon: "topic" }] });
    await writeTopic("1", topic("A's", 2));
    await writeState("alerts", "{}");
    expect(changes).toEqual(["tree/tree", "topics/1", "state/alerts"]);
    expect((await listStoredTopics()).map((entry) => entry.id)).toEqual(["1"]);

    await openAccountStore("b");
    expect(await readTree()).toBeNull();
    expect(await readTopic("1")).toBeNull();
    await writeTree({ roots: [] });
    await deleteOtherAccounts("b");
    expect((await indexedDB.databases()).map((database) => database.name)).toEqual([databaseName("b")]);
    expect((await readTree())?.value).toEqual({ roots: [] });

    await deleteAccountData("b");
    expect(await indexedDB.databases()).toEqual([]);
    expect(await readTree()).toBeNull();
    expect(await writeTree({ roots: [] })).toBe(false);
    stop();
  });

  it("does not store an answer in the account that signed in after it was asked for", async () => {
    await openAccountStore("a");
    const pending = writeTopic("1", topic("A's", 1));
    await openAccountStore("b");
    await pending;
    expect(await readTopic("1")).toBeNull();
  });
});
