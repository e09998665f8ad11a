#pragma once
// The page's bridge messages: what they ask for and who answers. The platform layer only
// performs the answer; every decision about a message is made here.
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_config.h"
#include "event_registry.h"
#include "permissions.h"

namespace kestrane {

using CommandResult = std::expected<nlohmann::json, std::string>;

// Who answers a command: the core's own application and event commands, or a platform service.
enum class CommandOwner { App, Event, Service };

struct RoutedCommand {
  CommandOwner owner;
  std::string service;  // "app", "event", or the service's name ("shell", "opener", ...)
  std::string name;     // the command within it ("open_url")
  nlohmann::json args;  // always an object
};

class CommandRouter {
 public:
  explicit CommandRouter(PermissionSet permissions) : permissions_(std::move(permissions)) {}

  // The text that the page's bridge posts ({"cmd": "plugin:<service>|<name>", "args": {...}})
  // and the label of the window it came from: the allowed command with its owner, or the
  // refusal's text.
  std::expected<RoutedCommand, std::string> route(std::string_view messageText,
                                                  std::string_view windowLabel) const;

 private:
  PermissionSet permissions_;
};

// "plugin:app|version", "|name", "|identifier".
CommandResult answerAppCommand(const RoutedCommand& command, const AppConfig& config);

// An event that the page asked to send ("plugin:event|emit" and "|emit_to").
struct EmitRequest {
  std::string event;
  nlohmann::json payload;
};
using EventAnswer = std::variant<nlohmann::json, EmitRequest>;

// "plugin:event|listen" and "|unlisten" change the registry and answer; "|emit" and "|emit_to"
// become the event to send.
std::expected<EventAnswer, std::string> answerEventCommand(const RoutedCommand& command,
                                                           EventRegistry& events);

// The page's alert() as a native message dialog: the application's own title and kind.
struct AlertDialog {
  std::string title;
  std::string text;
};
std::expected<AlertDialog, std::string> alertDialog(const RoutedCommand& command,
                                                    const AppConfig& config);

// Whether an application that declares these MIME types (a desktop entry's MimeType) is a
// handler of the URL's scheme ("x-scheme-handler/https").
bool declaresSchemeHandler(const std::vector<std::string>& mimeTypes, std::string_view url);

// reveal_item_in_dir takes an absolute path only ("/..." or, on Windows, "C:\\..." and "\\\\...").
bool isAbsolutePath(std::string_view path);

// Whether reveal_item_in_dir may show `path`: an absolute path, written without "." or ".."
// segments, strictly inside one of `folders` (the downloads and temporary folders that the
// application writes to). Decided on the text alone, so that the answer for any other path
// tells nothing of what exists there.
bool isRevealablePath(std::string_view path, const std::vector<std::string>& folders);

// The text argument `name` of a command, when it is there and is text.
std::optional<std::string> textArgument(const nlohmann::json& args, const char* name);

}  // namespace kestrane
