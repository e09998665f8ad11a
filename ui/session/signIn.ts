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
/** Desktop sign-ins started and not yet completed, in session storage so that a reload keeps them. */
const DESKTOP_STATES_KEY = "kestrane.desktopSignInStates";
/** The most recent desktop states kept; an older start can no longer complete. */
const DESKTOP_STATES_KEPT = 8;

function newNonce(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function isDesktopState(state: string | null | undefined): boolean {
  return !!state && (state === DESKTOP_STATE_PREFIX || state.startsWith(`${DESKTOP_STATE_PREFIX}.`));
}

function readDesktopStates(): string[] {
  try {
    const states: unknown = JSON.parse(sessionStorage.getItem(DESKTOP_STATES_KEY) ?? "[]");
    return Array.isArray(states) ? states.filter((s): s is string => typeof s === "string") : [];
  } catch {
    return [];
  }
}

function writeDesktopStates(states: string[]): void {
  if (states.length === 0) sessionStorage.removeItem(DESKTOP_STATES_KEY);
  else sessionStorage.setItem(DESKTOP_STATES_KEY, JSON.stringify(states.slice(-DESKTOP_STATES_KEPT)));
}

/**
 * Takes (once) a state that came back from a sign-in this desktop UI started: true when it was
 * one, and it is gone afterwards, so that a second link with the same state is refused.
 */
export function takeDesktopState(state: string | null | undefined): boolean {
  if (!state) return false;
  const states = readDesktopStates();
  const index = states.indexOf(state);
  if (index === -1) return false;
  states.splice(index, 1);
  writeDesktopStates(states);
  return true;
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
    writeDesktopStates([...readDesktopStates(), state]);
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

function isTokenResponse(answer: unknown): answer is TokenResponse {
  if (answer === null || typeof answer !== "object") return false;
  const { access_token, user } = answer as Record<string, unknown>;
  return typeof access_token === "string" && access_token !== "" && user !== null && typeof user === "object" && !Array.isArray(user);
}

/**
 * Reads a success answer of the exchange. An answer that is not JSON, or that lacks the
 * `access_token` text or the `user` object (a gateway may answer 200 with `{}`), fails: the
 * exchange did not sign anyone in.
 */
export async function readTokenResponse(response: Response): Promise<TokenResponse> {
  const answer: unknown = await response.json();
  if (!isTokenResponse(answer)) throw new Error("The answer carries no access token and user");
  return answer;
}
