#include "services.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "application.h"
#include "deep_link.h"
#include "dialogs.h"
#include "gobject_ptr.h"

namespace kestrane::gtk {

std::expected<void, std::string> openInSystem(const std::string& url) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(std::string("failed to open ") + url + ": " + error->message);
  }
  return {};
}

namespace {

CommandResult toResult(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(done.error());
  return nlohmann::json(nullptr);
}

std::optional<std::string> textArgument(const nlohmann::json& args, const char* name) {
  if (!args.is_object() || !args.contains(name) || !args[name].is_string()) return std::nullopt;
  return args[name].get<std::string>();
}

}  // namespace

void SystemShellService::handle(Application& app, std::string_view command, const nlohmann::json& args,
                                CommandReply reply) {
  if (command != "open") return PlatformService::handle(app, command, args, std::move(reply));
  auto path = textArgument(args, "path");
  if (!path) return reply(std::unexpected("open: `path` is required"));
  reply(toResult(openInSystem(*path)));
}

void UrlOpenerService::handle(Application& app, std::string_view command, const nlohmann::json& args,
                              CommandReply reply) {
  if (command == "open_url") {
    auto url = textArgument(args, "url");
    if (!url) return reply(std::unexpected("open_url: `url` is required"));
    auto with = textArgument(args, "with");
    if (!with) return reply(toResult(openInSystem(*url)));
    // A named program is only ever an installed desktop application, never a command line.
    GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new((*with + ".desktop").c_str()));
    if (!info) return reply(std::unexpected("open_url: no installed application named `" + *with + "`"));
    GList uris{const_cast<char*>(url->c_str()), nullptr, nullptr};
    GError* raw = nullptr;
    if (!g_app_info_launch_uris(G_APP_INFO(info.get()), &uris, nullptr, &raw)) {
      GErrorPtr error(raw);
      return reply(std::unexpected(std::string("open_url: ") + error->message));
    }
    return reply(nlohmann::json(nullptr));
  }
  if (command == "reveal_item_in_dir") {
    auto path = textArgument(args, "path");
    if (!path || !g_path_is_absolute(path->c_str()) || !g_file_test(path->c_str(), G_FILE_TEST_EXISTS))
      return reply(std::unexpected("reveal_item_in_dir: `path` must name an existing file"));
    GCharPtr dir(g_path_get_dirname(path->c_str()));
    GCharPtr uri(g_filename_to_uri(dir.get(), nullptr, nullptr));
    if (!uri) return reply(std::unexpected("reveal_item_in_dir: invalid path"));
    return reply(toResult(openInSystem(uri.get())));
  }
  PlatformService::handle(app, command, args, std::move(reply));
}

std::expected<void, std::string> DeepLinkService::init(Application& app) {
  std::vector<std::string> schemes{app.config().deepLinkScheme};
  if (auto link = deepLinkFromArguments(arguments_, schemes)) {
    current_ = *link;
    // Emitted while no page exists yet: it reaches nobody, the current link stays.
    app.emit("deep-link://new-url", nlohmann::json::array({*link}));
  }
  return {};
}

void DeepLinkService::received(Application& app, const std::string& url) {
  std::vector<std::string> schemes{app.config().deepLinkScheme};
  if (!isDeepLink(url, schemes)) return;
  current_ = url;
  app.emit("deep-link://new-url", nlohmann::json::array({url}));
}

void DeepLinkService::handle(Application& app, std::string_view command, const nlohmann::json& args,
                             CommandReply reply) {
  if (command != "get_current") return PlatformService::handle(app, command, args, std::move(reply));
  reply(current_ ? nlohmann::json(*current_) : nlohmann::json(nullptr));
}

void DialogService::handle(Application& app, std::string_view command, const nlohmann::json& args,
                           CommandReply reply) {
  if (command != "message") return PlatformService::handle(app, command, args, std::move(reply));
  auto message = textArgument(args, "message");
  if (!message) return reply(std::unexpected("message: `message` is required"));
  std::string title = textArgument(args, "title").value_or(app.config().productName);
  std::string kind = textArgument(args, "kind").value_or("info");
  MessageKind messageKind = kind == "error" ? MessageKind::Error : kind == "warning" ? MessageKind::Warning : MessageKind::Info;
  showMessageDialog(title, *message, messageKind, [reply = std::move(reply)](bool accepted) mutable {
    invokeOnMainThread([reply = std::move(reply), accepted] { reply(nlohmann::json(accepted)); });
  });
}

}  // namespace kestrane::gtk
