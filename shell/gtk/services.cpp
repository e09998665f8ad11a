/*
 * Carries out desktop work through GIO: opening URLs, showing a folder, writing a file and naming
 * the folders in use. The opening and writing functions return GLib's error text to the caller,
 * while revealItem finishes later and can only log. The functions share no state and need no order
 * of calls.
 */
#include "services.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "application.h"
#include "command_router.h"
#include "deep_link.h"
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

// GIO returns null for an application that declares no types; the loop then ends at once and the
// list is empty.
std::vector<std::string> supportedTypes(GAppInfo* app) {
  std::vector<std::string> types;
  for (const char* const* t = g_app_info_get_supported_types(app); t && *t; ++t)
    types.emplace_back(*t);
  return types;
}

}  // namespace

std::expected<void, std::string> openWithApplication(const std::string& url,
                                                     const std::string& application) {
  // The desktop file id is the name plus its suffix: "viewer" looks up "viewer.desktop". An
  // unknown id gives null and the same error as an undeclared scheme.
  GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new((application + ".desktop").c_str()));
  if (!info || !declaresSchemeHandler(supportedTypes(G_APP_INFO(info.get())), url))
    return std::unexpected("open_url: no installed application `" + application +
                           "` handles this URL");
  // A one-element list on the stack is enough, because the launch call borrows it and is done with
  // it on return.
  GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
  GError* raw = nullptr;
  if (!g_app_info_launch_uris(G_APP_INFO(info.get()), &uris, nullptr, &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(std::string("open_url: ") + error->message);
  }
  return {};
}

void revealItem(const std::string& path) {
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return;
  // The parent is what gets opened: "/home/me/a.txt" shows "/home/me".
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  GCharPtr uri(g_filename_to_uri(dir.get(), nullptr, nullptr));
  if (!uri) {
    g_warning("reveal_item_in_dir: invalid path");
    return;
  }
  // The file manager starts without the main loop waiting for it.
  g_app_info_launch_default_for_uri_async(
      uri.get(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        GError* raw = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &raw)) {
          GErrorPtr error(raw);
          g_warning("reveal_item_in_dir: %s", error->message);
        }
      },
      nullptr);
}

std::expected<void, std::string> writeTextFile(const std::string& path, const std::string& text) {
  GError* raw = nullptr;
  // The explicit length writes the text whole, even with NUL bytes in it.
  if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(std::string("save_file: ") + error->message);
  }
  return {};
}

std::vector<std::string> revealFolders() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // GLib returns null when no download folder is configured; the usual place under the home folder
  // stands in.
  return {g_get_tmp_dir(), downloads ? downloads : std::string(g_get_home_dir()) + "/Downloads"};
}

}  // namespace kestrane::gtk
