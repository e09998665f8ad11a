// The Google sign-in: the authorization request, the state nonce that ties a returning code to
// the sign-in this UI started, and the code exchange with the service.
import type { TokenResponse } from "../api/records";
import { GOOGLE_AUTH_HOST, GOOGLE_CLIENT_ID, PUBLIC_APP_URL } from "../settings";
import { isDesktopShell, openUrl } from "../shell/desktopShell";
import { leavePage } from "./leavePage";

/** The web deployment's callback page, where every authorization request returns. */
export const GOOGLE_REDIRECT_URI = `${PUBLIC_APP_URL}/auth/callback`;
/** The deep link that carries a code to the desktop application, and its exchange's redirect_uri. */
export const DESKTOP_CALLBACK_URL = "kestrane://auth/callback";
/** Marks an authorization started from the desktop shell; the nonce follows after a ".". */
export const DESKTOP_STATE_PREFIX = "app_login";

const BROWSER_STATE_KEY = "kestrane.signInState";
const desktopStates = new Set<string>();

function newNonce(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function isDesktopState(state: string | null | undefined): boolean {
  return !!state && (state === DESKTOP_STATE_PREFIX || state.startsWith(`${DESKTOP_STATE_PREFIX}.`));
}

/** Whether a state came back from a sign-in that this desktop UI started. */
export function isKnownDesktopState(state: string | null | undefined): boolean {
  return !!state && desktopStates.has(state);
}

/** Takes (once) the state remembered by the browser page that started the sign-in, and compares. */
export function takeBrowserState(state: string | null | undefined): boolean {
  const remembered = sessionStorage.getItem(BROWSER_STATE_KEY);
  sessionStorage.removeItem(BROWSER_STATE_KEY);
  return !!remembered && remembered === state;
}

/**
 * The web deployment's origin: the page's own in a browser (so that Google returns to the page
 * that remembered the state), the configured one in the desktop shell.
 */
function webDeploymentOrigin(): string {
  return isDesktopShell() ? PUBLIC_APP_URL : window.location.origin;
}

/** The callback address sent with an authorization request and with the browser's code exchange. */
export function googleRedirectUri(): string {
  return isDesktopShell() ? GOOGLE_REDIRECT_URI : `${webDeploymentOrigin()}/auth/callback`;
}

export function authorizationUrl(state: string): string {
  const host = GOOGLE_AUTH_HOST || webDeploymentOrigin();
  const params: Array<[string, string]> = [
    ["client_id", GOOGLE_CLIENT_ID],
    ["redirect_uri", googleRedirectUri()],
    ["response_type", "code"],
    ["scope", "openid email profile"],
    ["state", state],
  ];
  const query = params.map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join("&");
  return `${host}/o/oauth2/v2/auth?${query}`;
}

/** "Continue with Google": the system browser from the desktop shell, this page in a browser. */
export function startSignIn(): void {
  if (!GOOGLE_CLIENT_ID) {
    window.alert("Google Client ID is not configured");
    return;
  }
  if (isDesktopShell()) {
    const state = `${DESKTOP_STATE_PREFIX}.${newNonce()}`;
    desktopStates.add(state);
    openUrl(authorizationUrl(state)).catch((error) => console.error("Failed to open the sign-in page:", error));
  } else {
    const state = newNonce();
    sessionStorage.setItem(BROWSER_STATE_KEY, state);
    leavePage(authorizationUrl(state));
  }
}

/** The deep link that hands a code from the web callback page to the desktop application. */
export function desktopCallbackLink(code: string, state: string): string {
  return `${DESKTOP_CALLBACK_URL}?code=${encodeURIComponent(code)}&state=${encodeURIComponent(state)}`;
}

/** Sends the authorization code to the service; the caller reads the answer. */
export function exchangeCode(code: string, redirectUri: string): Promise<Response> {
  return fetch("/api/auth/google", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ code, redirect_uri: redirectUri }),
  });
}

export async function readTokenResponse(response: Response): Promise<TokenResponse> {
  return (await response.json()) as TokenResponse;
}
