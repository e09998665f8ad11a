import { accountOf, dropOtherAccounts, OTHER_ACCOUNTS_BUDGET, writeStored } from "../base/pageStorage";
import type { UserProfile } from "./records";

// The stored sign-in: two keys of the origin's local storage, written and removed together.
export const TOKEN_KEY = "token";
export const USER_KEY = "user";

export function readStoredToken(): string | null {
  return localStorage.getItem(TOKEN_KEY);
}

/**
 * Stores a sign-in. Records that other features keep per account make room for it when the
 * storage is full (this account's own as the last resort); when it still does not fit, nothing of
 * it stays and a StorageFullError says so. Records of the other accounts beyond their budget go.
 */
export function storeSignIn(token: string, user: UserProfile): void {
  const account = accountOf(user);
  try {
    writeStored(TOKEN_KEY, token, account, "the sign-in", true);
    writeStored(USER_KEY, JSON.stringify(user), account, "the sign-in", true);
  } catch (error) {
    clearStoredSignIn();
    throw error;
  }
  // The records of accounts not signed in stay within their budget.
  dropOtherAccounts(account, OTHER_ACCOUNTS_BUDGET);
}

export function clearStoredSignIn(): void {
  localStorage.removeItem(TOKEN_KEY);
  localStorage.removeItem(USER_KEY);
}
