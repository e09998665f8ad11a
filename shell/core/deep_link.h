#pragma once
// Deep links: which start arguments are links for the deep-link service.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The event that carries a new link to the page, its payload the list of links.
inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// The scheme of a URL text (lower-cased), when the text begins with one.
std::optional<std::string> urlScheme(std::string_view url);

bool isDeepLink(std::string_view url, std::span<const std::string> schemes);

// The current link of a start: exactly one argument after the program path, which parses as
// a URL of one of the schemes. Nothing otherwise.
std::optional<std::string> deepLinkFromArguments(std::span<const std::string> arguments,
                                                 std::span<const std::string> schemes);

// The current link: of this start, or handed over by a later start.
class DeepLinks {
 public:
  DeepLinks(std::vector<std::string> arguments, std::string scheme)
      : arguments_(std::move(arguments)), schemes_{std::move(scheme)} {}
  // The start check: this start's own link, if it has one, is the current link; answered.
  std::optional<std::string> start();
  // A link handed over by a later start: true when it is one of the scheme, now the current.
  bool received(const std::string& url);
  const std::optional<std::string>& current() const { return current_; }

 private:
  std::vector<std::string> arguments_;
  std::vector<std::string> schemes_;
  std::optional<std::string> current_;
};

}  // namespace kestrane
