#pragma once
// The platform services that the page and the shell call, in registration order.
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_router.h"

namespace kestrane::gtk {

class Application;

using CommandReply = std::function<void(CommandResult)>;

class PlatformService {
 public:
  virtual ~PlatformService() = default;
  // The service's name in command names: "plugin:<name>|<command>".
  virtual std::string_view name() const = 0;
  virtual std::expected<void, std::string> init(Application&) { return {}; }
  // Runs a command already allowed by the permission set; replies once, on the main thread.
  virtual void handle(Application&, std::string_view command, const nlohmann::json& args,
                      CommandReply reply) {
    reply(std::unexpected("command " + std::string(command) + " not found"));
  }
};

class SystemShellService : public PlatformService {
 public:
  std::string_view name() const override { return "shell"; }
  void handle(Application&, std::string_view command, const nlohmann::json& args,
              CommandReply reply) override;
};

class UrlOpenerService : public PlatformService {
 public:
  std::string_view name() const override { return "opener"; }
  void handle(Application&, std::string_view command, const nlohmann::json& args,
              CommandReply reply) override;
};

class DeepLinkService : public PlatformService {
 public:
  explicit DeepLinkService(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}
  std::string_view name() const override { return "deep-link"; }
  // The start check: a start with one link of the configured scheme makes it the current link.
  std::expected<void, std::string> init(Application&) override;
  void handle(Application&, std::string_view command, const nlohmann::json& args,
              CommandReply reply) override;
  // A link handed over by a second start.
  void received(Application&, const std::string& url);
  const std::optional<std::string>& current() const { return current_; }

 private:
  std::vector<std::string> arguments_;
  std::optional<std::string> current_;
};

class DialogService : public PlatformService {
 public:
  std::string_view name() const override { return "dialog"; }
  void handle(Application&, std::string_view command, const nlohmann::json& args,
              CommandReply reply) override;

 private:
  bool alertOpen_ = false;  // main thread only
};

// Opens a URL in the system's default handler.
std::expected<void, std::string> openInSystem(const std::string& url);

}  // namespace kestrane::gtk
