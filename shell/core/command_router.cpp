#include "command_router.h"

#include <algorithm>
#include <cctype>

#include "deep_link.h"

namespace kestrane {

std::expected<RoutedCommand, std::string> CommandRouter::route(std::string_view messageText,
                                                               std::string_view windowLabel) const {
  auto message = nlohmann::json::parse(messageText, nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    return std::unexpected("invalid IPC message");
  const std::string command = message["cmd"].get<std::string>();
  nlohmann::json args = message.value("args", nlohmann::json::object());
  if (args.is_null()) args = nlohmann::json::object();
  if (!args.is_object()) return std::unexpected("invalid IPC message: `args` must be an object");
  if (auto allowed = permissions_.check(windowLabel, command, args); !allowed)
    return std::unexpected(allowed.error());
  // "plugin:<service>|<command>"
  const auto bar = command.find('|');
  if (!command.starts_with("plugin:") || bar == std::string::npos || bar == 7 ||
      bar + 1 == command.size())
    return std::unexpected("invalid command name " + command);
  RoutedCommand routed{CommandOwner::Service, command.substr(7, bar - 7), command.substr(bar + 1),
                       std::move(args)};
  if (routed.service == "app") routed.owner = CommandOwner::App;
  if (routed.service == "event") routed.owner = CommandOwner::Event;
  return routed;
}

CommandResult answerAppCommand(const RoutedCommand& command, const AppConfig& config) {
  if (command.name == "version") return nlohmann::json(config.version);
  if (command.name == "name") return nlohmann::json(config.productName);
  if (command.name == "identifier") return nlohmann::json(config.identifier);
  return std::unexpected("command plugin:app|" + command.name + " not found");
}

std::expected<EventAnswer, std::string> answerEventCommand(const RoutedCommand& command,
                                                           EventRegistry& events) {
  if (command.name == "listen") {
    auto id = events.listen(command.args);
    if (!id) return std::unexpected(id.error());
    return nlohmann::json(*id);
  }
  if (command.name == "unlisten") {
    auto done = events.unlisten(command.args);
    if (!done) return std::unexpected(done.error());
    return nlohmann::json(nullptr);
  }
  if (command.name == "emit" || command.name == "emit_to") {
    auto event = textArgument(command.args, "event");
    if (!event || !isValidEventName(*event))
      return std::unexpected(command.name + ": `event` must be a valid event name");
    return EmitRequest{*event, command.args.value("payload", nlohmann::json())};
  }
  return std::unexpected("command plugin:event|" + command.name + " not found");
}

std::expected<AlertDialog, std::string> alertDialog(const RoutedCommand& command,
                                                    const AppConfig& config) {
  auto message = textArgument(command.args, "message");
  if (!message) return std::unexpected("message: `message` is required");
  // A page chooses the text only: never a title or kind that could pass for the system's own.
  return AlertDialog{config.productName, *message};
}

bool declaresSchemeHandler(const std::vector<std::string>& mimeTypes, std::string_view url) {
  auto scheme = urlScheme(url);
  if (!scheme) return false;
  const std::string type = "x-scheme-handler/" + *scheme;
  return std::find(mimeTypes.begin(), mimeTypes.end(), type) != mimeTypes.end();
}

bool isAbsolutePath(std::string_view path) {
  if (path.starts_with('/') || path.starts_with("\\\\")) return true;
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The path's segments; empty segments (a doubled or trailing separator) are dropped.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !isSeparator(path[i])) continue;
    if (i > start) out.push_back(path.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

}  // namespace

bool isRevealablePath(std::string_view path, const std::vector<std::string>& folders) {
  if (!isAbsolutePath(path) || path.find('\0') != std::string_view::npos) return false;
  auto parts = segments(path);
  for (auto part : parts)
    if (part == "." || part == "..") return false;
  for (const auto& folder : folders) {
    if (!isAbsolutePath(folder)) continue;
    auto base = segments(folder);
    if (parts.size() > base.size() && std::equal(base.begin(), base.end(), parts.begin()))
      return true;
  }
  return false;
}

std::optional<std::string> textArgument(const nlohmann::json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace kestrane
