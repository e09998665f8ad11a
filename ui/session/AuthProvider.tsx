import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { UserProfile } from "../api/records";
import { clearStoredSignIn, storeSignIn, TOKEN_KEY, USER_KEY } from "../api/tokenStorage";

export interface AuthState {
  user: UserProfile | null;
  token: string | null;
  isLoggedIn: boolean;
  isLoading: boolean;
  login: (token: string, user: UserProfile) => void;
  logout: () => void;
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
  // Set by login and logout: a start-up check that ends after either must not undo it.
  const superseded = useRef(false);

  useEffect(() => {
    let active = true;
    void checkStoredSignIn().then((result) => {
      if (!active) return;
      if (!superseded.current) {
        if (result.kind === "rejected") clearStoredSignIn();
        if (result.kind === "valid") {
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

  const login = useCallback((newToken: string, newUser: UserProfile) => {
    storeSignIn(newToken, newUser);
    setToken(newToken);
    setUser(newUser);
    superseded.current = true;
  }, []);

  const logout = useCallback(() => {
    clearStoredSignIn();
    setToken(null);
    setUser(null);
    superseded.current = true;
  }, []);

  const value = useMemo<AuthState>(
    () => ({ user, token, isLoggedIn: !!token && !!user, isLoading, login, logout }),
    [user, token, isLoading, login, logout],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthState {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used within an AuthProvider");
  return value;
}
