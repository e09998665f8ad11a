import { useEffect } from "react";
import type { UserProfile } from "../api/records";
import { isDesktopShell, listen, type Unlisten } from "../shell/desktopShell";
import { useAuth } from "./AuthProvider";
import { DESKTOP_CALLBACK_URL, exchangeCode, readTokenResponse, takeDesktopState } from "./signIn";

type Login = (token: string, user: UserProfile) => void;

function withoutQuery(url: string): string {
  const cut = url.search(/[?#]/);
  return cut === -1 ? url : url.slice(0, cut);
}

async function exchangeDesktopCode(code: string, login: Login): Promise<void> {
  try {
    const response = await exchangeCode(code, DESKTOP_CALLBACK_URL);
    if (!response.ok) {
      console.error("Login failed:", await response.text());
      return;
    }
    const { access_token, user } = await readTokenResponse(response);
    console.log("Login success:", user);
    login(access_token, user);
  } catch (error) {
    console.error("Error exchanging code:", error);
  }
}

/** Handles the URLs of one "deep-link://new-url" event. */
export function handleDeepLinks(payload: unknown, login: Login): void {
  const urls = (Array.isArray(payload) ? payload : [payload]).filter((u): u is string => typeof u === "string");
  console.log("Deep Link received:", urls.map(withoutQuery));
  for (const url of urls) {
    if (!url.startsWith(DESKTOP_CALLBACK_URL)) continue;
    let query: URLSearchParams;
    try {
      query = new URL(url).searchParams;
    } catch {
      continue;
    }
    const code = query.get("code");
    if (!code) continue;
    if (!takeDesktopState(query.get("state"))) {
      console.error("Sign-in refused: the link's state does not belong to a sign-in started here");
      continue;
    }
    console.log("Auth code received:");
    void exchangeDesktopCode(code, login);
  }
}

/** Completes a desktop sign-in from the link that the web callback page forwards. Draws nothing. */
export function DeepLinkListener() {
  const { login } = useAuth();
  useEffect(() => {
    if (!isDesktopShell()) return;
    let unlisten: Unlisten | null = null;
    let unmounted = false;
    console.log("Initializing Deep Link Listener...");
    listen<unknown>("deep-link://new-url", (event) => handleDeepLinks(event.payload, login)).then(
      (stop) => {
        if (unmounted) {
          void stop().catch(() => {});
          return;
        }
        unlisten = stop;
        console.log("Deep Link Listener ready");
      },
      (error) => console.error("Failed to initialize deep link listener:", error),
    );
    return () => {
      unmounted = true;
      void unlisten?.().catch(() => {});
    };
  }, [login]);
  return null;
}
