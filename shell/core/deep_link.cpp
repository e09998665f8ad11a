/*
 * Recognises links of the given schemes and keeps the latest one. Start arguments and links from
 * later starts pass the same test, and a refused text leaves the current link as it was.
 */
#include "deep_link.h"

#include <algorithm>
#include <cctype>

namespace kestrane {

std::optional<std::string> urlScheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = url[i];
    // Digits, "+", "-" and "." may follow the first letter but not stand first: "a1:x" gives "a1",
    // "1a:x" gives nothing.
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

bool isDeepLink(std::string_view url, std::span<const std::string> schemes) {
  auto scheme = urlScheme(url);
  // A scheme and its colon alone are no link: "tel:" has 4 characters, which is 3 + 1.
  if (!scheme || url.size() == scheme->size() + 1) return false;
  return std::find(schemes.begin(), schemes.end(), *scheme) != schemes.end();
}

std::optional<std::string> deepLinkFromArguments(std::span<const std::string> arguments,
                                                 std::span<const std::string> schemes) {
  if (schemes.empty() || arguments.size() != 1 || !isDeepLink(arguments[0], schemes))
    return std::nullopt;
  return arguments[0];
}

std::optional<std::string> DeepLinks::start() {
  if (auto link = deepLinkFromArguments(arguments_, schemes_)) current_ = *link;
  return current_;
}

bool DeepLinks::received(const std::string& url) {
  if (!isDeepLink(url, schemes_)) return false;
  current_ = url;
  return true;
}

}  // namespace kestrane
