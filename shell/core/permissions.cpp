#include "permissions.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>

namespace kestrane {

PermissionSet mainWindowPermissions() {
  PermissionSet set;
  set.window = "main";
  set.commands = {
      // core defaults: application queries and events
      "plugin:app|version",
      "plugin:app|name",
      "plugin:app|identifier",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:event|emit",
      "plugin:event|emit_to",
      // system shell, URL opener, deep link
      "plugin:shell|open",
      "plugin:opener|open_url",
      "plugin:opener|reveal_item_in_dir",
      "plugin:deep-link|get_current",
      // the page's alert() becomes a native message dialog; confirm stays refused
      "plugin:dialog|message",
  };
  set.scopes = {
      {"plugin:opener|open_url", "url", CommandScope::Kind::Glob,
       {"mailto:*", "tel:*", "http://*", "https://*"}},
      {"plugin:shell|open", "path", CommandScope::Kind::Regex,
       {R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)"}},
  };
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

std::expected<void, std::string> PermissionSet::check(std::string_view windowLabel,
                                                      std::string_view command,
                                                      const nlohmann::json& args) const {
  if (windowLabel != window || std::find(commands.begin(), commands.end(), command) == commands.end())
    return std::unexpected(std::string(command) + " not allowed. Command not found in the permissions of window `" +
                           std::string(windowLabel) + "`");
  for (const auto& scope : scopes) {
    if (scope.command != command) continue;
    auto it = args.is_object() ? args.find(scope.argument) : args.end();
    if (it == args.end() || !it->is_string())
      return std::unexpected(std::string(command) + ": missing text argument `" + scope.argument + "`");
    const std::string value = it->get<std::string>();
    bool allowed = std::any_of(scope.allow.begin(), scope.allow.end(), [&](const std::string& pattern) {
      if (scope.kind == CommandScope::Kind::Glob) return globMatch(pattern, value);
      return std::regex_search(value, std::regex(pattern));
    });
    if (!allowed)
      return std::unexpected(std::string(command) + " not allowed: `" + value +
                             "` is outside the command's scope");
  }
  return {};
}

}  // namespace kestrane
