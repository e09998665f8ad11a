/*
 * Picks the service address; an empty environment variable counts as unset, and trailing slashes
 * are dropped from either source.
 */
#include "app_config.h"

#include <cstdlib>

namespace kestrane {

std::string effectiveServiceUrl(const AppConfig& config) {
  std::string url = config.serviceUrl;
  if (const char* env = std::getenv("KESTRANE_SERVICE_URL"); env && *env) url = env;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace kestrane
