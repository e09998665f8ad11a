/*
 * Decides whether a navigation stays in the window, goes to the system's handler or is dropped,
 * and fills the same scheme table into the page's script, so that both work from one list. A URL
 * is tested against the app's origin first; only the others are judged by scheme and click.
 */
#include "navigation.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app_config.h"
#include "deep_link.h"

namespace kestrane {

bool isAppOrigin(std::string_view url) {
  std::string_view origin = kAppOrigin;
  if (!url.starts_with(origin)) return false;
  url.remove_prefix(origin.size());
  return url.empty() || url.front() == '/' || url.front() == '?' || url.front() == '#';
}

bool isExternalScheme(std::string_view scheme) {
  return std::any_of(std::begin(kExternalSchemes), std::end(kExternalSchemes),
                     [&](const ExternalScheme& external) { return external.name == scheme; });
}

Navigation decideNavigation(const NavigationRequest& request) {
  if (isAppOrigin(request.url)) return request.newWindow ? Navigation::Block : Navigation::Allow;
  auto scheme = urlScheme(request.url);
  bool external = scheme && isExternalScheme(*scheme);
  return external && request.userClickedLink ? Navigation::OpenExternally : Navigation::Block;
}

namespace {

void replaceAll(std::string& text, std::string_view token, const std::string& value) {
  // The search resumes behind the inserted value, so a value that contains the token cannot loop
  // forever.
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at))
    text.replace(at, token.size(), value), at += value.size();
}

}  // namespace

std::string pageScript(std::string_view script) {
  nlohmann::json protocols = nlohmann::json::array();
  for (const auto& scheme : kExternalSchemes) protocols.push_back(std::string(scheme.name) + ":");
  std::string out(script);
  replaceAll(out, "__KESTRANE_EXTERNAL_SCHEMES__", protocols.dump());
  replaceAll(out, "__KESTRANE_APP_ORIGIN__", nlohmann::json(kAppOrigin).dump());
  return out;
}

std::string loggableUrl(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

}  // namespace kestrane
