// Compiled once per executable with the build settings as definitions.
#include "app_config.h"

kestrane::AppConfig kestrane::builtAppConfig() {
  AppConfig config;
  config.version = KESTRANE_VERSION;
  config.serviceUrl = KESTRANE_SERVICE_URL;
  config.updaterEndpoint = KESTRANE_UPDATER_ENDPOINT;
  config.updaterPubkey = KESTRANE_UPDATER_PUBKEY;
  return config;
}
