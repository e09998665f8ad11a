import type { UserProfile } from "./records";

// The stored sign-in: two keys of the origin's local storage, written and removed together.
export const TOKEN_KEY = "token";
export const USER_KEY = "user";

export function readStoredToken(): string | null {
  return localStorage.getItem(TOKEN_KEY);
}

export function storeSignIn(token: string, user: UserProfile): void {
  localStorage.setItem(TOKEN_KEY, token);
  localStorage.setItem(USER_KEY, JSON.stringify(user));
}

export function clearStoredSignIn(): void {
  localStorage.removeItem(TOKEN_KEY);
  localStorage.removeItem(USER_KEY);
}
