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

Navigation decideNavigation(const NavigationRequest& request) {
  if (isAppOrigin(request.url)) return request.newWindow ? Navigation::Block : Navigation::Allow;
  auto scheme = urlScheme(request.url);
  bool external = scheme && (*scheme == "http" || *scheme == "https" || *scheme == "mailto" ||
                             *scheme == "tel");
  return external && request.userClickedLink ? Navigation::OpenExternally : Navigation::Block;
}

std::string loggableUrl(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

}  // namespace kestrane
