import "../session/session.css";
import { useEffect, useRef } from "react";
import { usePageRouter } from "../base/pageRouter";
import { useAuth } from "../session/AuthProvider";
import { leavePage } from "../session/leavePage";
import {
  desktopCallbackLink,
  exchangeCode,
  googleRedirectUri,
  isDesktopState,
  readTokenResponse,
  takeBrowserState,
} from "../session/signIn";

/** Where Google returns: hands a desktop start on to the application, completes a browser start. */
export function AuthCallbackPage() {
  const router = usePageRouter();
  const { login } = useAuth();
  const handled = useRef<string | null>(null);
  const code = router.query.code ?? "";
  const state = router.query.state ?? "";
  const { isReady, push } = router;

  useEffect(() => {
    if (!isReady || !code) return;
    const key = `${code}\n${state}`;
    if (handled.current === key) return;
    handled.current = key;

    if (isDesktopState(state)) {
      leavePage(desktopCallbackLink(code, state));
      return;
    }
    if (!takeBrowserState(state)) {
      console.error("Sign-in refused: the returned state does not match the sign-in started here");
      push("/");
      return;
    }
    void (async () => {
      try {
        const response = await exchangeCode(code, googleRedirectUri());
        if (response.ok) {
          const { access_token, user } = await readTokenResponse(response);
          login(access_token, user);
        } else {
          console.error("Failed to exchange code");
        }
      } catch (error) {
        console.error("Error exchanging code:", error);
      }
      push("/");
    })();
  }, [isReady, code, state, login, push]);

  return (
    <div className="callback-page">
      <div className="spinner" role="status" aria-label="Signing in" />
    </div>
  );
}
