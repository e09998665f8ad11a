#pragma once
// What the page of a window may call: granted command sets and their scopes, denied by
// default, each refusal explained.
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "caps.h"

namespace kestrane {

// A scope narrows a granted command by one of its arguments.
struct CommandScope {
  enum class Kind {
    Glob,        // "*" matches any run of characters
    LinkPrefix,  // the prefix, a word character, then at least one more character on the line
    Absent,      // the argument must not be given at all
  };
  std::string command;   // e.g. "plugin:opener|open_url"
  std::string argument;  // the argument the scope checks, e.g. "url"
  Kind kind;
  std::vector<std::string> allow;  // glob patterns or link prefixes
};

struct PermissionSet {
  std::string window;                 // the window label it applies to
  std::vector<std::string> commands;  // granted commands, "plugin:<service>|<command>"
  std::vector<CommandScope> scopes;

  // Ok when the window may call the command with these arguments; else the refusal's text.
  std::expected<void, std::string> check(std::string_view windowLabel, std::string_view command,
                                         const nlohmann::json& args) const;
};

enum class Platform { Linux, Windows };
#ifdef _WIN32
inline constexpr Platform kThisPlatform = Platform::Windows;
#else
inline constexpr Platform kThisPlatform = Platform::Linux;
#endif

// The permission set shipped for the window "main" on a platform.
PermissionSet mainWindowPermissions(Platform platform = kThisPlatform);

// A glob where "*" matches any run of characters, anchored at both ends.
bool globMatch(std::string_view pattern, std::string_view text);

// What the expression `^(prefix\w+).+` accepts, decided in constant stack and linear time: the
// text begins with `prefix`, then a word character, then one more character that does not end
// the line.
bool linkPrefixMatch(std::string_view prefix, std::string_view text);

}  // namespace kestrane
