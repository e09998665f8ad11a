import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { UserProfile } from "../api/records";
import { clearStoredSignIn, storeSignIn, TOKEN_KEY, USER_KEY } from "../api/tokenStorage";
import { FailureNotice } from "../base/FailureNotice";
import { accountOf, StorageFullError } from "../base/pageStorage";
import { resetSession } from "../base/sessionReset";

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

type CheckResult = { kind: "absent" } | { kind: "rejected" } | { kind: "valid"; token: string; user: UserProfile };

/** Checks a stored sign-in with the service. */
async function checkStoredSignIn(): Promise<CheckResult> {
  const token = localStorage.getItem(TOKEN_KEY);
  const storedUser = localStorage.getItem(USER_KEY);
  if (!token || !storedUser) return { kind: "absent" };

  try {
    const response = await fetch("/api/users/me", { headers: { Authorization: `Bearer ${token}` } });
    if (!response.ok) return { kind: "rejected" };
  } catch {
    return { kind: "rejected" };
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
  return { kind: "valid", token, user: user as UserProfile };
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
    resetSession();
    setSessionEpoch((epoch) => epoch + 1);
  }, []);

  useEffect(() => {
    let active = true;
    void checkStoredSignIn().then((result) => {
      if (!active) return;
      if (!superseded.current) {
        if (result.kind === "rejected") clearStoredSignIn();
        if (result.kind === "valid") {
          shownAccount.current = accountOf(result.user);
          setToken(result.token);
          setUser(result.user);
        }
      }
      setLoading(false);
    });
    return () => {
      active = false;
    };
  }, []);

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
      changeHands(accountOf(newUser));
      setToken(newToken);
      setUser(newUser);
      superseded.current = true;
    },
    [changeHands],
  );

  const logout = useCallback(() => {
    clearStoredSignIn();
    changeHands(null);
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
