#pragma once
// Where the window may go: it never leaves the shell's own origin, and only a link that the
// user clicked opens the system's handler.
#include <string>
#include <string_view>

namespace kestrane {

// True when a URL lies in the shell's own origin (kestrane-ui://app).
bool isAppOrigin(std::string_view url);

enum class Navigation {
  Allow,           // stays in the shell's origin
  OpenExternally,  // cancelled, opened in the system's handler (web, mail, phone)
  Block,           // cancelled
};

struct NavigationRequest {
  std::string_view url;
  bool userClickedLink = false;  // a link that the user clicked, not a script, form or refresh
  bool newWindow = false;        // the page asked for another window
};

Navigation decideNavigation(const NavigationRequest& request);

// A URL as a log line may show it: without its query and fragment, which can carry codes.
std::string loggableUrl(std::string_view url);

}  // namespace kestrane
