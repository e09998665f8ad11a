// The page's local storage holds the sign-in and records kept per account ("<kind>:<account>").
// Its quota is small (about 5 M characters in a web view) and shared by every account that ever
// signed in here, so the records of accounts not signed in are bounded, and are the first to go
// when a write does not fit.

/** The kinds of record kept per account. */
const ACCOUNT_RECORD_KINDS = ["alerts", "alertsJournal", "appearance", "zoom"] as const;
export type AccountRecordKind = (typeof ACCOUNT_RECORD_KINDS)[number];

/** Characters that the records of accounts not signed in may take together; beyond it the largest go. */
export const OTHER_ACCOUNTS_BUDGET = 1_000_000;

/** An account's identity in stored keys: its id, else its e-mail address; null when it has neither. */
export function accountOf(user: { [member: string]: unknown } | null | undefined): string | null {
  if (!user) return null;
  const id = user.id ?? user.email;
  if ((typeof id !== "string" && typeof id !== "number") || String(id) === "") return null;
  return String(id);
}

export function accountRecordKey(kind: AccountRecordKind, account: string): string {
  return `${kind}:${account}`;
}

/** The account's stored record of this kind; null when there is none or storage cannot be read. */
export function readAccountRecord(kind: AccountRecordKind, account: string): string | null {
  try {
    return localStorage.getItem(accountRecordKey(kind, account));
  } catch {
    return null;
  }
}

/** The account a stored key belongs to, or null for any other key. */
function accountOfKey(key: string): string | null {
  for (const kind of ACCOUNT_RECORD_KINDS) if (key.startsWith(`${kind}:`)) return key.slice(kind.length + 1);
  return null;
}

/** The stored account records, with their account and size in characters. */
function accountRecords(): Array<{ key: string; account: string; size: number }> {
  const records = [];
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i);
    const account = key === null ? null : accountOfKey(key);
    if (key !== null && account !== null) records.push({ key, account, size: key.length + (localStorage.getItem(key)?.length ?? 0) });
  }
  return records;
}

/**
 * Drops records of accounts other than `kept` (null: no account is kept), largest first, until
 * those left take at most `budget` characters. Returns how many it dropped.
 */
export function dropOtherAccounts(kept: string | null, budget = 0): number {
  const others = accountRecords()
    .filter((record) => record.account !== kept)
    .sort((a, b) => b.size - a.size);
  let total = others.reduce((sum, record) => sum + record.size, 0);
  let dropped = 0;
  for (const record of others) {
    if (total <= budget) break;
    localStorage.removeItem(record.key);
    total -= record.size;
    dropped++;
  }
  return dropped;
}

export function isQuotaError(error: unknown): boolean {
  return error instanceof DOMException && (error.name === "QuotaExceededError" || error.code === 22);
}

/** The storage is full even after the records that may go have gone. */
export class StorageFullError extends Error {
  constructor(what: string) {
    super(`This window's storage is full: ${what} could not be kept.`);
    this.name = "StorageFullError";
  }
}

/**
 * Writes one key for the signed-in `account`. When it does not fit, the records of other accounts
 * go first, then (with `mayDropOwn`, for the sign-in itself) the account's own records; when it
 * still does not fit, throws a StorageFullError naming `what`.
 */
export function writeStored(key: string, value: string, account: string | null, what: string, mayDropOwn = false): void {
  const freeing = [() => dropOtherAccounts(account)];
  if (mayDropOwn) freeing.push(() => dropOtherAccounts(null));
  for (;;) {
    try {
      localStorage.setItem(key, value);
      return;
    } catch (error) {
      if (!isQuotaError(error)) throw error;
      let freed = 0;
      while (freed === 0 && freeing.length > 0) freed = freeing.shift()!();
      if (freed === 0) throw new StorageFullError(what);
    }
  }
}
