/*
 * Fixed names that the router compares, whole and case-sensitively, with the `cmd` text of a
 * page's message. Changing a value here therefore means changing the page's calls and the grants
 * that spell it out.
 */
#pragma once
// The bridge's command names, "plugin:<service>|<command>": written here once, for the router
// that decides each command and the permission sets that grant them.
#include <string_view>

namespace kestrane::commands {

inline constexpr std::string_view kAppVersion = "plugin:app|version";
inline constexpr std::string_view kAppName = "plugin:app|name";
inline constexpr std::string_view kAppIdentifier = "plugin:app|identifier";
inline constexpr std::string_view kEventListen = "plugin:event|listen";
inline constexpr std::string_view kEventUnlisten = "plugin:event|unlisten";
inline constexpr std::string_view kEventEmit = "plugin:event|emit";
// Routed like `emit`: both become the same EmitEvent, and only the name in the error text differs.
inline constexpr std::string_view kEventEmitTo = "plugin:event|emit_to";
// Takes its target from `path`, whereas `open_url` reads `url` and may also name an application.
inline constexpr std::string_view kShellOpen = "plugin:shell|open";
inline constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
inline constexpr std::string_view kRevealItem = "plugin:opener|reveal_item_in_dir";
inline constexpr std::string_view kCurrentDeepLink = "plugin:deep-link|get_current";
inline constexpr std::string_view kDialogMessage = "plugin:dialog|message";
inline constexpr std::string_view kSaveFile = "plugin:dialog|save_file";
inline constexpr std::string_view kNotify = "plugin:notification|notify";
inline constexpr std::string_view kSetZoom = "plugin:webview|set_zoom";
inline constexpr std::string_view kSetTheme = "plugin:window|set_theme";

}  // namespace kestrane::commands
