import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { UserProfile } from "../api/records";
import { clearStoredSignIn, storeSignIn, TOKEN_KEY, USER_KEY } from "../api/tokenStorage";
import { FailureNotice } from "../base/FailureNotice";
import { accountOf, StorageFullError } from "../base/pageStorage";
import { resetSession } from "../base/sessionReset";
import { GATEWAY_STATUSES, isServiceReachable, noteOutcome, onServiceReach } from "../api/serviceReach";
import { deleteAccountData, deleteOtherAccounts, openAccountStore } from "../store/localStore";

export interface AuthState {
  user: UserProfile | null;
  token: string | null;
  isLoggedIn: boolean;
  isLoading: boolean;
  login: (token: string, user: UserProfile) => void;
  logout: () => void;
  /**
   * Changes when the screens' user changes (a logout, another account signing in): whatever a
   * component holds for the previous user is dropped then, and loaded again for the new one.
   */
  sessionEpoch: number;
}

const AuthContext = createContext<AuthState | null>(null);

/**
 * "unreachable": the service did not answer, so the stored sign-in is used as it is (offline) and
 * checked again once the service answers.
 */
type CheckResult =
  | { kind: "absent" }
  | { kind: "rejected" }
  | { kind: "valid" | "unreachable"; token: string; user: UserProfile };

/** The stored sign-in's user, read without asking the service; null when there is none or it is unreadable. */
function storedUser(): UserProfile | null {
  try {
    if (!localStorage.getItem(TOKEN_KEY)) return null;
    const user: unknown = JSON.parse(localStorage.getItem(USER_KEY) ?? "null");
    return user !== null && typeof user === "object" && !Array.isArray(user) ? (user as UserProfile) : null;
  } catch {
    return null;
  }
}

/** Checks a stored sign-in with the service. */
async function checkStoredSignIn(): Promise<CheckResult> {
  const token = localStorage.getItem(TOKEN_KEY);
  const storedUser = localStorage.getItem(USER_KEY);
  if (!token || !storedUser) return { kind: "absent" };

  let answered = true;
  try {
    const response = await fetch("/api/users/me", { headers: { Authorization: `Bearer ${token}` } });
    noteOutcome(response);
    if (GATEWAY_STATUSES.has(response.status)) answered = false;
    else if (!response.ok) return { kind: "rejected" };
  } catch (error) {
    noteOutcome(error);
    answered = false;
  }
  let user: unknown;
  try {
    user = JSON.parse(storedUser);
  } catch (error) {
    console.error("Failed to parse stored user:", error);
    return { kind: "rejected" };
  }
  // "null", a list or a text parse, yet are no user record: the stored sign-in is unusable.
  if (user === null || typeof user !== "object" || Array.isArray(user)) {
    console.error("Failed to parse stored user:", new TypeError("the stored user is not an object"));
    return { kind: "rejected" };
  }
  return { kind: answered ? "valid" : "unreachable", token, user: user as UserProfile };
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const [user, setUser] = useState<UserProfile | null>(null);
  const [token, setToken] = useState<string | null>(null);
  const [isLoading, setLoading] = useState(true);
  const [sessionEpoch, setSessionEpoch] = useState(0);
  const [storageProblem, setStorageProblem] = useState<string | null>(null);
  // Set by login and logout: a start-up check that ends after either must not undo it.
  const superseded = useRef(false);
  // The account whose data the screens hold (null: none); a change drops that data.
  const shownAccount = useRef<string | null>(null);
  const changeHands = useCallback((account: string | null) => {
    if (account === shownAccount.current) return;
    shownAccount.current = account;
    // The screens that follow the new epoch read the new account's store.
    void openAccountStore(account);
    resetSession();
    setSessionEpoch((epoch) => epoch + 1);
  }, []);
  // The stored sign-in's account store opens before the first screens draw (children's effects
  // run before this provider's), so that they show what was stored while the service is asked.
  useState(() => void openAccountStore(accountOf(storedUser())));

  // Whether the stored sign-in is still to be confirmed by the service (it did not answer).
  const [unconfirmed, setUnconfirmed] = useState(false);
  useEffect(() => {
    let active = true;
    void checkStoredSignIn().then((result) => {
      if (!active) return;
      if (!superseded.current) {
        if (result.kind === "rejected") {
          clearStoredSignIn();
          void openAccountStore(null);
        }
        if (result.kind === "valid" || result.kind === "unreachable") {
          const account = accountOf(result.user);
          shownAccount.current = account;
          // The stores of accounts that signed in here before this one go.
          if (account !== null && result.kind === "valid") void deleteOtherAccounts(account);
          setToken(result.token);
          setUser(result.user);
          setUnconfirmed(result.kind === "unreachable");
        }
      }
      setLoading(false);
    });
    return () => {
      active = false;
    };
  }, []);

  // Signed in while the service could not be reached: the sign-in is checked once it answers,
  // and ends (its stored data kept for the same user's next sign-in) when the service refuses it.
  useEffect(() => {
    if (!unconfirmed) return;
    let active = true;
    let checking = false;
    const recheck = (reachable: boolean) => {
      if (!reachable || !active || checking) return;
      checking = true;
      void checkStoredSignIn().then((result) => {
        checking = false;
        if (!active || superseded.current || result.kind === "unreachable") return;
        setUnconfirmed(false);
        if (result.kind === "valid") return;
        clearStoredSignIn();
        changeHands(null);
        setToken(null);
        setUser(null);
      });
    };
    const stop = onServiceReach(recheck);
    if (isServiceReachable()) recheck(true);
    return () => {
      active = false;
      stop();
    };
  }, [unconfirmed, changeHands]);

  const login = useCallback(
    (newToken: string, newUser: UserProfile) => {
      try {
        storeSignIn(newToken, newUser);
      } catch (error) {
        // Requests read the stored token: a sign-in that cannot be stored cannot be used.
        console.error("Failed to store the sign-in:", error instanceof StorageFullError ? error.message : error);
        setStorageProblem(error instanceof StorageFullError ? error.message : "This window's storage refused the sign-in.");
        return;
      }
      setStorageProblem(null);
      const account = accountOf(newUser);
      changeHands(account);
      // What other accounts stored in this window goes when another user signs in.
      if (account !== null) void deleteOtherAccounts(account);
      setUnconfirmed(false);
      setToken(newToken);
      setUser(newUser);
      superseded.current = true;
    },
    [changeHands],
  );

  const logout = useCallback(() => {
    clearStoredSignIn();
    const account = shownAccount.current;
    changeHands(null);
    if (account !== null) void deleteAccountData(account);
    setUnconfirmed(false);
    setToken(null);
    setUser(null);
    superseded.current = true;
  }, [changeHands]);

  const value = useMemo<AuthState>(
    () => ({ user, token, isLoggedIn: !!token && !!user, isLoading, login, logout, sessionEpoch }),
    [user, token, isLoading, login, logout, sessionEpoch],
  );
  return (
    <AuthContext.Provider value={value}>
      {children}
      {storageProblem !== null && (
        <div className="failure-banner">
          <FailureNotice title="Sign-in failed" reason={`${storageProblem} Clear this site's stored data, then sign in again.`}>
            <button type="button" className="failure-notice__button" onClick={() => setStorageProblem(null)}>
              Dismiss
            </button>
          </FailureNotice>
        </div>
      )}
    </AuthContext.Provider>
  );
}

export function useAuth(): AuthState {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used within an AuthProvider");
  return value;
}
