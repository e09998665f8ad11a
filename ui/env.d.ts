/// <reference types="vite/client" />

declare const __KESTRANE_SETTINGS__: {
  PUBLIC_APP_URL: string;
  GOOGLE_CLIENT_ID: string;
  GOOGLE_AUTH_HOST: string;
  FAVICON_SERVICE_HOST: string;
  RELEASE_STORAGE_URL: string;
  SUPPORT_EMAIL: string;
};
