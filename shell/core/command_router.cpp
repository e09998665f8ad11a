/*
 * Decides what a page's message asks for: JSON text goes in, a typed command or an error text
 * comes out. `route` checks the message's shape, asks the permissions, and then hands the
 * arguments to the matching function in a table, which validates them itself. Performing the
 * command is left to the caller; of the state passed in, only the event registry is changed here,
 * by listen and unlisten. The path and file name checks further down serve reveal and saveFile.
 */
#include "command_router.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "command_names.h"
#include "deep_link.h"

namespace kestrane {

namespace {

using Routed = std::expected<BridgeCommand, std::string>;

// Gives the table's functions one common signature. `args` refers to a local of `route`, so a
// decided command must copy what it needs instead of keeping a reference.
struct Request {
  const nlohmann::json& args;
  const AppConfig& config;
  const std::vector<std::string>& revealFolders;
  EventRegistry& events;
};

Routed openPath(const Request& r) {
  auto path = textArgument(r.args, "path");
  if (!path) return std::unexpected("open: `path` is required");
  return OpenExternally{*path};
}

Routed openUrl(const Request& r) {
  auto url = textArgument(r.args, "url");
  if (!url) return std::unexpected("open_url: `url` is required");
  // A `with` that is missing or not a string is treated as absent, and the URL goes to the default
  // handler.
  if (auto with = textArgument(r.args, "with")) return OpenWithApplication{*url, *with};
  return OpenExternally{*url};
}

Routed reveal(const Request& r) {
  auto path = textArgument(r.args, "path");
  if (!path || !isAbsolutePath(*path))
    return std::unexpected("reveal_item_in_dir: `path` must be an absolute path");
  // Anything the application did not write is refused before the file system is asked; then
  // the path's links are followed, and what they lead to must lie there too.
  auto target = isRevealablePath(*path, r.revealFolders)
                    ? resolvedRevealPath(*path, r.revealFolders)
                    : std::nullopt;
  if (!target)
    return std::unexpected(
        "reveal_item_in_dir: `path` must lie in the downloads or temporary folder");
  // Carries the resolved path rather than the page's spelling, so the path acted on is the one
  // that was checked.
  return RevealItem{std::move(*target)};
}

Routed alert(const Request& r) {
  auto message = textArgument(r.args, "message");
  if (!message) return std::unexpected("message: `message` is required");
  // A page chooses the text only: never a title or kind that could pass for the system's own.
  return ShowAlert{r.config.productName, *message};
}

// The registration takes place here, during routing; what is left to perform is merely the reply
// with the id.
Routed listen(const Request& r) {
  auto id = r.events.listen(r.args);
  if (!id) return std::unexpected(id.error());
  return ReplyWith{nlohmann::json(*id)};
}

Routed unlisten(const Request& r) {
  auto done = r.events.unlisten(r.args);
  if (!done) return std::unexpected(done.error());
  return ReplyWith{nlohmann::json(nullptr)};
}

Routed emitEvent(std::string_view name, const Request& r) {
  auto event = textArgument(r.args, "event");
  if (!event || !isValidEventName(*event))
    return std::unexpected(std::string(name) + ": `event` must be a valid event name");
  // A missing payload becomes null. `value` needs a JSON object, which `route` has ensured.
  return EmitEvent{*event, r.args.value("payload", nlohmann::json())};
}

Routed saveFile(const Request& r) {
  auto name = textArgument(r.args, "fileName");
  if (!name) return std::unexpected("save_file: `fileName` is required");
  if (auto checked = checkSaveFileName(*name); !checked)
    return std::unexpected("save_file: " + checked.error());
  auto text = textArgument(r.args, "text");
  if (!text) return std::unexpected("save_file: `text` is required");
  // Counted in bytes, not characters; a text of exactly 8 * 1024 * 1024 = 8388608 bytes still
  // passes.
  if (text->size() > kMaxSavedTextBytes)
    return std::unexpected("save_file: `text` is longer than " +
                           std::to_string(kMaxSavedTextBytes) + " bytes");
  return SaveTextFile{std::move(*name), std::move(*text)};
}

Routed notify(const Request& r) {
  auto notification = topicNotification(r.args);
  if (!notification) return std::unexpected(notification.error());
  return ShowNotification{std::move(*notification)};
}

Routed setZoom(const Request& r) {
  auto level = r.args.find("level");
  // Integers count as numbers, so 1 and 1.5 are both accepted, while the string "1" is refused.
  if (level == r.args.end() || !level->is_number())
    return std::unexpected("set_zoom: `level` must be a number");
  const double value = level->get<double>();
  // NaN fails both comparisons.
  if (!(value >= kMinZoomLevel && value <= kMaxZoomLevel))
    return std::unexpected("set_zoom: `level` must lie between 0.5 and 3");
  return SetZoom{value};
}

Routed setTheme(const Request& r) {
  auto theme = textArgument(r.args, "theme");
  if (!theme || (*theme != "dark" && *theme != "light"))
    return std::unexpected("set_theme: `theme` must be \"dark\" or \"light\"");
  return SetWindowTheme{*theme == "dark"};
}

// Every command that a permission set may grant, by its full name.
struct CommandEntry {
  std::string_view name;
  Routed (*decide)(const Request&);
};
// The lambdas capture nothing and so convert to plain function pointers, which lets the table be a
// constant. A command missing from it is answered with "not found" even when a permission grants
// it.
constexpr CommandEntry kCommands[] = {
    {commands::kAppVersion, [](const Request& r) -> Routed { return ReplyWith{r.config.version}; }},
    {commands::kAppName,
     [](const Request& r) -> Routed { return ReplyWith{r.config.productName}; }},
    {commands::kAppIdentifier,
     [](const Request& r) -> Routed { return ReplyWith{r.config.identifier}; }},
    {commands::kEventListen, listen},
    {commands::kEventUnlisten, unlisten},
    {commands::kEventEmit, [](const Request& r) { return emitEvent("emit", r); }},
    {commands::kEventEmitTo, [](const Request& r) { return emitEvent("emit_to", r); }},
    {commands::kShellOpen, openPath},
    {commands::kOpenUrl, openUrl},
    {commands::kRevealItem, reveal},
    {commands::kCurrentDeepLink, [](const Request&) -> Routed { return GetCurrentDeepLink{}; }},
    {commands::kDialogMessage, alert},
    {commands::kSaveFile, saveFile},
    {commands::kNotify, notify},
    {commands::kSetZoom, setZoom},
    {commands::kSetTheme, setTheme},
};

}  // namespace

std::expected<BridgeCommand, std::string> CommandRouter::route(std::string_view messageText,
                                                               std::string_view windowLabel,
                                                               EventRegistry& events) const {
  // With exceptions turned off, malformed text yields a discarded value, which is not an object
  // and so fails the next test.
  auto message = nlohmann::json::parse(messageText, nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    return std::unexpected("invalid IPC message");
  const std::string command = message["cmd"].get<std::string>();
  // Missing or null `args` become an empty object, so the functions below can search them without
  // a type check; an array or a string is refused.
  nlohmann::json args = message.value("args", nlohmann::json::object());
  if (args.is_null()) args = nlohmann::json::object();
  if (!args.is_object()) return std::unexpected("invalid IPC message: `args` must be an object");
  // Asked before the table is searched, with the arguments included. An unknown command that is
  // not granted therefore gets the permission error rather than "not found".
  if (auto allowed = permissions_.check(windowLabel, command, args); !allowed)
    return std::unexpected(allowed.error());
  for (const auto& entry : kCommands)
    if (entry.name == command) return entry.decide(Request{args, config_, revealFolders_, events});
  return std::unexpected("command " + command + " not found");
}

// The comparison is exact: when urlScheme yields "https", the list must hold
// "x-scheme-handler/https". A URL without a scheme has no handler.
bool declaresSchemeHandler(const std::vector<std::string>& mimeTypes, std::string_view url) {
  auto scheme = urlScheme(url);
  if (!scheme) return false;
  const std::string type = "x-scheme-handler/" + *scheme;
  return std::find(mimeTypes.begin(), mimeTypes.end(), type) != mimeTypes.end();
}

// Accepts the Unix, network share and drive forms on every platform. "C:\a" and "C:/a" pass; "C:a"
// does not, as it depends on the drive's current folder. The cast is needed because isalpha is
// undefined for negative values.
bool isAbsolutePath(std::string_view path) {
  if (path.starts_with('/') || path.starts_with("\\\\")) return true;
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The path's segments; empty segments (a doubled or trailing separator) are dropped.
std::vector<std::string_view> segments(std::string_view path) {
  // The views point into `path` and must not outlive it.
  std::vector<std::string_view> out;
  size_t start = 0;
  // Runs one step past the end so that the last segment is closed as well: "/a//b/" gives "a" and
  // "b".
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !isSeparator(path[i])) continue;
    if (i > start) out.push_back(path.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

}  // namespace

// Compares whole segments, not text: the folder "/tmp" admits "/tmp/a" but neither "/tmpx/a" nor
// "/tmp" itself, since the path must have more segments than the folder. Dot segments are refused
// because "/tmp/../etc/a" begins with the right segments yet leads elsewhere. It works on the text
// alone and does not follow links.
bool isRevealablePath(std::string_view path, const std::vector<std::string>& folders) {
  if (!isAbsolutePath(path) || path.find('\0') != std::string_view::npos) return false;
  auto parts = segments(path);
  for (auto part : parts)
    if (part == "." || part == "..") return false;
  for (const auto& folder : folders) {
    // Segments no longer show whether a path was absolute: "tmp" and "/tmp" both give "tmp". A
    // relative folder is therefore skipped.
    if (!isAbsolutePath(folder)) continue;
    auto base = segments(folder);
    if (parts.size() > base.size() && std::equal(base.begin(), base.end(), parts.begin()))
      return true;
  }
  return false;
}

namespace {

// `path` with its links followed as far as it exists (the rest as written), or nothing.
std::optional<std::string> realPath(std::string_view path) {
#ifdef _WIN32
  // Taken as written: the Windows layer reveals through the shell, and the standard library
  // there does not resolve every kind of reparse point.
  return std::string(path);
#else
  std::error_code error;
  // The weak form accepts a tail that does not exist, so a file already deleted still yields a
  // path. The error code turns a failure into an empty result instead of an exception.
  auto real = std::filesystem::weakly_canonical(
      std::filesystem::path(std::u8string(path.begin(), path.end())), error);
  if (error) return std::nullopt;
  auto text = real.u8string();
  return std::string(text.begin(), text.end());
#endif
}

}  // namespace

std::optional<std::string> resolvedRevealPath(std::string_view path,
                                              const std::vector<std::string>& folders) {
  auto real = realPath(path);
  if (!real) return std::nullopt;
  // The folders are resolved as well, because a folder may itself be reached through a link. On
  // macOS "/tmp/a" resolves to "/private/tmp/a", which would not match an unresolved "/tmp". A
  // folder that cannot be resolved is left out, which narrows what is accepted.
  std::vector<std::string> realFolders;
  for (const auto& folder : folders)
    if (auto resolved = realPath(folder)) realFolders.push_back(std::move(*resolved));
  if (!isRevealablePath(*real, realFolders)) return std::nullopt;
  return real;
}

namespace {

// The lambda takes an unsigned char because tolower is undefined for the negative values that
// UTF-8 bytes can have as plain char.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Windows opens a device, not a file, for CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9
// (with the superscripts ¹ ² ³ too), in any case, whatever follows the first dot and with blanks
// before it ("CON .md").
bool isWindowsDeviceName(std::string_view name) {
  // Without a dot, `find` gives npos and the whole name is the stem. "CON .md" is cut to "CON "
  // and then to "CON", while "console.md" keeps "console" and does not match.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string lower = lowered(stem);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul" || lower == "conin$" ||
      lower == "conout$")
    return true;
  if (lower.size() < 4 || !(lower.starts_with("com") || lower.starts_with("lpt"))) return false;
  // Everything after the first three letters, so "com1" leaves "1" and matches but "com10" leaves
  // "10" and does not. The superscripts take two bytes each in UTF-8 and are compared as strings.
  const std::string_view digit = std::string_view(lower).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xc2\xb9" ||
         digit == "\xc2\xb2" || digit == "\xc2\xb3";
}

// U+202A-U+202E and U+2066-U+2069: they make a name read otherwise than it is.
bool holdsBidiControl(std::string_view name) {
  // These characters take three bytes in UTF-8, for example U+202E as E2 80 AE. The bound keeps
  // the third byte inside the name, and a name shorter than three bytes skips the loop.
  for (size_t i = 0; i + 2 < name.size(); ++i) {
    if (name[i] != '\xe2') continue;
    const auto second = static_cast<unsigned char>(name[i + 1]);
    const auto third = static_cast<unsigned char>(name[i + 2]);
    if ((second == 0x80 && third >= 0xaa && third <= 0xae) ||
        (second == 0x81 && third >= 0xa6 && third <= 0xa9))
      return true;
  }
  return false;
}

}  // namespace

// The rules are the same on every platform, so a name accepted on one is accepted on the others.
// The empty name must be refused first, since `front` further down needs a character. The returned
// text is only the reason; saveFile puts the command's name before it.
std::expected<void, std::string> checkSaveFileName(std::string_view name) {
  if (name.empty()) return std::unexpected("the file name is empty");
  if (name.size() > kMaxSavedFileNameBytes)
    return std::unexpected("the file name is longer than " +
                           std::to_string(kMaxSavedFileNameBytes) + " bytes");
  // Goes byte by byte, which suits UTF-8: the bytes of a multibyte character are 0x80 or above and
  // match none of these tests. With a signed char they would be negative and fail as below 0x20.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return std::unexpected("the file name holds a control character");
    if (c == '/' || c == '\\') return std::unexpected("the file name holds a path separator");
    if (std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return std::unexpected("the file name holds a character that file names cannot hold");
  }
  // The line breaks U+0085, U+2028 and U+2029, which the loop above lets through because their
  // bytes all lie above 0x7f.
  for (std::string_view lineBreak : {"\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"})
    if (name.find(lineBreak) != std::string_view::npos)
      return std::unexpected("the file name holds a control character");
  if (holdsBidiControl(name))
    return std::unexpected("the file name holds a bidirectional control character");
  // Two dots are refused anywhere, so "a..b.md" fails too.
  if (name.find("..") != std::string_view::npos || name.front() == '.' || name.front() == ' ')
    return std::unexpected("the file name must not begin with a dot or a blank, nor hold \"..\"");
  const std::string lower = lowered(name);
  // Tested on the lowered copy, so "Notes.MD" passes.
  if (!lower.ends_with(".md") && !lower.ends_with(".ics"))
    return std::unexpected("the file name must end in .md or .ics");
  if (isWindowsDeviceName(name)) return std::unexpected("the file name is a device name");
  return {};
}

// A missing argument and one of another type both give nothing. An empty string is returned as a
// value, so a caller that cannot use one must refuse it itself, as checkSaveFileName does.
std::optional<std::string> textArgument(const nlohmann::json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace kestrane
