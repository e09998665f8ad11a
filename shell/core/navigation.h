#pragma once
// Where the window may go: it never leaves the shell's own origin, and only a link that the
// user clicked opens the system's handler.
#include <string>
#include <string_view>

namespace kestrane {

// The schemes that leave the application for the system's handlers (web, mail, phone), with
// the text that a link of each begins with.
struct ExternalScheme {
  std::string_view name;    // "https"
  std::string_view prefix;  // "https://"
};
inline constexpr ExternalScheme kExternalSchemes[] = {
    {"mailto", "mailto:"}, {"tel", "tel:"}, {"http", "http://"}, {"https", "https://"}};

bool isExternalScheme(std::string_view scheme);

// The page's bridge script with the shell's own values filled in: __KESTRANE_EXTERNAL_SCHEMES__
// becomes the external schemes as a list of URL protocols (["mailto:", ...]) and
// __KESTRANE_APP_ORIGIN__ the app's origin as a string.
std::string pageScript(std::string_view script);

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
