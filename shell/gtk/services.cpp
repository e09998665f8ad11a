#include "services.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "application.h"
#include "deep_link.h"
#include "dialogs.h"
#include "gobject_ptr.h"
#include "main_thread.h"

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

std::vector<std::string> supportedTypes(GAppInfo* app) {
  std::vector<std::string> types;
  for (const char* const* t = g_app_info_get_supported_types(app); t && *t; ++t)
    types.emplace_back(*t);
  return types;
}

CommandResult toResult(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(done.error());
  return nlohmann::json(nullptr);
}

}  // namespace

void SystemShellService::handle(Application& app, std::string_view command,
                                const nlohmann::json& args, CommandReply reply) {
  if (command != "open") return PlatformService::handle(app, command, args, std::move(reply));
  auto path = textArgument(args, "path");
  if (!path) return reply(std::unexpected("open: `path` is required"));
  reply(toResult(openInSystem(*path)));
}

void UrlOpenerService::handle(Application& app, std::string_view command,
                              const nlohmann::json& args, CommandReply reply) {
  if (command == "open_url") {
    auto url = textArgument(args, "url");
    if (!url) return reply(std::unexpected("open_url: `url` is required"));
    auto with = textArgument(args, "with");
    if (!with) return reply(toResult(openInSystem(*url)));
    // A named program is only ever an installed desktop application that declares itself a
    // handler of the URL's scheme, never a command line.
    GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new((*with + ".desktop").c_str()));
    if (!info || !declaresSchemeHandler(supportedTypes(G_APP_INFO(info.get())), *url))
      return reply(
          std::unexpected("open_url: no installed application `" + *with + "` handles this URL"));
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
    if (!path || !isAbsolutePath(*path))
      return reply(std::unexpected("reveal_item_in_dir: `path` must be an absolute path"));
    // Only what the application writes (downloads, temporary files) is shown; anything else
    // is refused before the file system is asked.
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::vector<std::string> folders{g_get_tmp_dir()};
    folders.push_back(downloads ? downloads : std::string(g_get_home_dir()) + "/Downloads");
    if (!isRevealablePath(*path, folders))
      return reply(std::unexpected(
          "reveal_item_in_dir: `path` must lie in the downloads or temporary folder"));
    // The page hears the same answer whether or not the path exists.
    if (g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) {
      GCharPtr dir(g_path_get_dirname(path->c_str()));
      GCharPtr uri(g_filename_to_uri(dir.get(), nullptr, nullptr));
      auto opened = uri ? openInSystem(uri.get())
                        : std::expected<void, std::string>(std::unexpected("invalid path"));
      if (!opened) g_warning("reveal_item_in_dir: %s", opened.error().c_str());
    }
    return reply(nlohmann::json(nullptr));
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
  if (command != "get_current")
    return PlatformService::handle(app, command, args, std::move(reply));
  reply(current_ ? nlohmann::json(*current_) : nlohmann::json(nullptr));
}

void DialogService::handle(Application& app, std::string_view command, const nlohmann::json& args,
                           CommandReply reply) {
  if (command != "message") return PlatformService::handle(app, command, args, std::move(reply));
  auto dialog = alertDialog(
      RoutedCommand{CommandOwner::Service, std::string(name()), std::string(command), args},
      app.config());
  if (!dialog) return reply(std::unexpected(dialog.error()));
  // One alert at a time.
  if (alertOpen_) return reply(std::unexpected("message: an alert is already open"));
  alertOpen_ = true;
  showMessageDialog(dialog->title, dialog->text, MessageKind::Info,
                    [this, reply = std::move(reply)](bool accepted) mutable {
                      invokeOnMainThread([this, reply = std::move(reply), accepted] {
                        alertOpen_ = false;
                        reply(nlohmann::json(accepted));
                      });
                    });
}

}  // namespace kestrane::gtk
