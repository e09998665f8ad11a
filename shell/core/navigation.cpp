#include "navigation.h"

#include "app_config.h"
#include "deep_link.h"

namespace kestrane {

bool isAppOrigin(std::string_view url) {
  std::string_view origin = kAppOrigin;
  if (!url.starts_with(origin)) return false;
  url.remove_prefix(origin.size());
  return url.empty() || url.front() == '/' || url.front() == '?' || url.front() == '#';
}

Navigation decideNavigation(std::string_view url) {
  if (isAppOrigin(url)) return Navigation::Allow;
  auto scheme = urlScheme(url);
  if (scheme && (*scheme == "http" || *scheme == "https" || *scheme == "mailto" || *scheme == "tel"))
    return Navigation::OpenExternally;
  return Navigation::Block;
}

}  // namespace kestrane
