// Build-time settings (see vite.config.ts for their names and defaults).
const settings = __KESTRANE_SETTINGS__;

/** Public URL of the web deployment, without a trailing "/". */
export const PUBLIC_APP_URL: string = settings.PUBLIC_APP_URL.replace(/\/+$/, "");
/** Google OAuth 2.0 client id; empty when not configured. */
export const GOOGLE_CLIENT_ID: string = settings.GOOGLE_CLIENT_ID;
/** Origin of the OAuth 2.0 authorization endpoint; empty: the web deployment's stand-in page. */
export const GOOGLE_AUTH_HOST: string = settings.GOOGLE_AUTH_HOST.replace(/\/+$/, "");
/** Origin of the favicon service; empty when there is none. */
export const FAVICON_SERVICE_HOST: string = settings.FAVICON_SERVICE_HOST.replace(/\/+$/, "");
/** Public location of the release files and the update manifest. */
export const RELEASE_STORAGE_URL: string = settings.RELEASE_STORAGE_URL.replace(/\/+$/, "");
/** Address offered on the help page. */
export const SUPPORT_EMAIL: string = settings.SUPPORT_EMAIL;
