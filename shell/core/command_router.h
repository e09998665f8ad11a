#pragma once
// The page's bridge messages: what they ask for, checked and decided here. The platform layer
// only performs the typed command it gets back and never looks at a command's name.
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
#include "topic_notification.h"

namespace kestrane {

using CommandResult = std::expected<nlohmann::json, std::string>;

// The answer is known already: the application queries, listen and unlisten.
struct ReplyWith {
  nlohmann::json value;
};
// An event the page sends; answered with null once sent.
struct EmitEvent {
  std::string event;
  nlohmann::json payload;
};
// A URL or link for the system's default handler.
struct OpenExternally {
  std::string target;
};
// A URL for one installed application, named by its id: never a command line. The platform
// opens it only when that application declares itself a handler of the URL's scheme.
struct OpenWithApplication {
  std::string url;
  std::string application;
};
// An absolute path inside the application's own folders, its links already followed: its
// folder is shown when it exists, and the page hears the same answer either way, before the
// folder is shown.
struct RevealItem {
  std::string path;
};
// The page's alert() as a native message dialog with the application's own title; answered
// with whether it was accepted.
struct ShowAlert {
  std::string title;
  std::string text;
};
// The current deep link, or null.
struct GetCurrentDeepLink {};
// A text the page offers as a file: the native save dialog proposes `fileName` (checked: a plain
// name), the text is written where the user chooses; answered with that path, or null when the
// user cancels.
struct SaveTextFile {
  std::string fileName;
  std::string text;
};

// A desktop notification about a watched topic, its texts already made plain; answered with null.
struct ShowNotification {
  TopicNotification notification;
};

// The web view's zoom level, which the page keeps for its user (1 is 100%); answered with null.
struct SetZoom {
  double level;
};

// Whether the page shows its dark theme, for the window's own frame; answered with null.
struct SetWindowTheme {
  bool dark;
};

using BridgeCommand =
    std::variant<ReplyWith, EmitEvent, OpenExternally, OpenWithApplication, RevealItem, ShowAlert,
                 GetCurrentDeepLink, SaveTextFile, ShowNotification, SetZoom, SetWindowTheme>;

// The zoom levels a page may set: 50% to 300%.
inline constexpr double kMinZoomLevel = 0.5;
inline constexpr double kMaxZoomLevel = 3.0;
// The longest file name a page may propose, in bytes.
inline constexpr size_t kMaxSavedFileNameBytes = 120;

// For std::visit over a BridgeCommand: one lambda for each alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

class CommandRouter {
 public:
  // `revealFolders`: the folders the application writes to (downloads, temporary files),
  // the only ones whose items a page may reveal.
  CommandRouter(PermissionSet permissions, AppConfig config, std::vector<std::string> revealFolders)
      : permissions_(std::move(permissions)),
        config_(std::move(config)),
        revealFolders_(std::move(revealFolders)) {}

  // The text that the page's bridge posts ({"cmd": "plugin:<service>|<name>", "args": {...}})
  // and the label of the window it came from: the allowed command, checked, or the refusal's
  // text. Listen and unlisten change `events` here.
  std::expected<BridgeCommand, std::string> route(std::string_view messageText,
                                                  std::string_view windowLabel,
                                                  EventRegistry& events) const;

 private:
  PermissionSet permissions_;
  AppConfig config_;
  std::vector<std::string> revealFolders_;
};

// Whether an application that declares these MIME types (a desktop entry's MimeType) is a
// handler of the URL's scheme ("x-scheme-handler/https").
bool declaresSchemeHandler(const std::vector<std::string>& mimeTypes, std::string_view url);

// An absolute path: "/..." or, on Windows, "C:\\..." and "\\\\...".
bool isAbsolutePath(std::string_view path);

// Whether `path` may be revealed: an absolute path, written without "." or ".." segments,
// strictly inside one of `folders`. Decided on the text alone, so that the answer for any
// other path tells nothing of what exists there.
bool isRevealablePath(std::string_view path, const std::vector<std::string>& folders);

// `path` (which isRevealablePath accepts) with every link in it followed, when what it leads
// to still lies strictly inside one of `folders` (their own links followed too); else nothing.
// A path that does not exist is resolved as far as it does, so the answer does not tell
// whether the item exists. On Windows the path is taken as written.
std::optional<std::string> resolvedRevealPath(std::string_view path,
                                              const std::vector<std::string>& folders);

// Ok when `name` may be proposed in a save dialog: a plain file name (no folder, no "..", no
// control or bidirectional control characters, no character or device name that Windows
// refuses) of at most kMaxSavedFileNameBytes, ending in ".md" or ".ics"; else why not. The
// page's proposals follow the same rule: common/tests/saved_file_names.json holds both sides'
// cases.
std::expected<void, std::string> checkSaveFileName(std::string_view name);

// The text argument `name` of a command, when it is there and is text.
std::optional<std::string> textArgument(const nlohmann::json& args, const char* name);

}  // namespace kestrane
