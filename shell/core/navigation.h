#pragma once
// Where the window may go: it never leaves the shell's own origin.
#include <string_view>

namespace kestrane {

// True when a URL lies in the shell's own origin (kestrane-ui://app).
bool isAppOrigin(std::string_view url);

enum class Navigation {
  Allow,           // stays in the shell's origin
  OpenExternally,  // cancelled, opened in the system's handler (web, mail, phone)
  Block,           // cancelled
};

Navigation decideNavigation(std::string_view url);

}  // namespace kestrane
