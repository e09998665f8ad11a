#include "permissions.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "command_names.h"
#include "navigation.h"

namespace kestrane {

PermissionSet mainWindowPermissions(Platform platform) {
  PermissionSet set;
  set.window = "main";
  for (std::string_view name : {
           // core defaults: application queries and events
           commands::kAppVersion,
           commands::kAppName,
           commands::kAppIdentifier,
           commands::kEventListen,
           commands::kEventUnlisten,
           commands::kEventEmit,
           commands::kEventEmitTo,
           // system shell, URL opener, deep link
           commands::kShellOpen,
           commands::kOpenUrl,
           commands::kRevealItem,
           commands::kCurrentDeepLink,
           // the page's alert() becomes a native message dialog; confirm stays refused
           commands::kDialogMessage,
           // a text saved where the user chooses in the native save dialog (the name is checked)
           commands::kSaveFile,
           // a desktop notification about a watched topic's new items
           commands::kNotify,
           // the View menu's text size, which the page keeps per user
           commands::kSetZoom,
           // the page's light or dark theme, for the window's title bar
           commands::kSetTheme,
       })
    set.commands.emplace_back(name);
  // open_url: "mailto:*", "tel:*", "http://*", "https://*"; shell's open, as the expression
  // ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ would: the prefixes themselves.
  CommandScope url{std::string(commands::kOpenUrl), "url", CommandScope::Kind::Glob, {}};
  CommandScope path{std::string(commands::kShellOpen), "path", CommandScope::Kind::LinkPrefix, {}};
  for (const auto& scheme : kExternalSchemes) {
    url.allow.push_back(std::string(scheme.prefix) + "*");
    path.allow.emplace_back(scheme.prefix);
  }
  set.scopes = {std::move(url), std::move(path)};
  // Windows opens a URL with the system's handler only: a named program would be a command line.
  if (platform == Platform::Windows)
    set.scopes.push_back({std::string(commands::kOpenUrl), "with", CommandScope::Kind::Absent, {}});
  return set;
}

bool globMatch(std::string_view pattern, std::string_view text) {
  // Iterative match with backtracking to the last "*".
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool linkPrefixMatch(std::string_view prefix, std::string_view text) {
  if (!text.starts_with(prefix) || text.size() < prefix.size() + 2) return false;
  const unsigned char word = text[prefix.size()];
  const char next = text[prefix.size() + 1];
  // `\w+` may stop after its first character, so `.+` needs only the one after it.
  return (std::isalnum(word) || word == '_') && next != '\n' && next != '\r';
}

namespace {

// ASCII space and controls, and the line breaks beyond ASCII (NEL, U+2028, U+2029 in UTF-8).
bool hasSpaceOrControl(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
    return true;
  for (std::string_view lineBreak : {"\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"})
    if (text.find(lineBreak) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::expected<void, std::string> PermissionSet::check(std::string_view windowLabel,
                                                      std::string_view command,
                                                      const nlohmann::json& args) const {
  if (windowLabel != window ||
      std::find(commands.begin(), commands.end(), command) == commands.end())
    return std::unexpected(std::string(command) +
                           " not allowed. Command not found in the permissions of window `" +
                           std::string(windowLabel) + "`");
  for (const auto& scope : scopes) {
    if (scope.command != command) continue;
    auto it = args.is_object() ? args.find(scope.argument) : args.end();
    if (scope.kind == CommandScope::Kind::Absent) {
      if (it != args.end() && !it->is_null())
        return std::unexpected(std::string(command) + " not allowed: `" + scope.argument +
                               "` is not accepted on this system");
      continue;
    }
    if (it == args.end() || !it->is_string())
      return std::unexpected(std::string(command) + ": missing text argument `" + scope.argument +
                             "`");
    const std::string& value = it->get_ref<const std::string&>();
    if (value.size() > kMaxScopedArgumentLength)
      return std::unexpected(std::string(command) + " not allowed: `" + scope.argument +
                             "` is longer than " + std::to_string(kMaxScopedArgumentLength) +
                             " characters");
    if (hasSpaceOrControl(value))
      return std::unexpected(std::string(command) + " not allowed: `" + scope.argument +
                             "` holds whitespace or control characters");
    bool allowed =
        std::any_of(scope.allow.begin(), scope.allow.end(), [&](const std::string& pattern) {
          if (scope.kind == CommandScope::Kind::Glob) return globMatch(pattern, value);
          return linkPrefixMatch(pattern, value);
        });
    if (!allowed)
      return std::unexpected(std::string(command) + " not allowed: `" + value +
                             "` is outside the command's scope");
  }
  return {};
}

}  // namespace kestrane
