#pragma once
// Deep links: which start arguments are links for the deep-link service.
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

}  // namespace kestrane
