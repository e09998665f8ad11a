/*
 * Turns the command line into an Options value, or into a message that says which argument was
 * wrong. parseOptions walks the arguments once, with parseNumber and parseListen checking the
 * values that have a format, and stops at the first error. Defaults stay in place for flags that
 * are not given. It also works out where the database file goes when no path is set.
 */
#include "options.h"

#include <cstdlib>

#include "unicode_text.h"

namespace kestrane::devservice {

namespace {

std::expected<int, std::string> parseNumber(const std::string& flag, const std::string& text,
                                            int min, int max) {
  // The range is checked before the cast to int, so the cast cannot lose anything. With bounds 0
  // and 60000, a value of 70000 is answered with an error that names the flag, both bounds and the
  // text given.
  auto value = wholeNumber(text);
  if (!value || *value < min || *value > max)
    return std::unexpected(flag + " expects a whole number from " + std::to_string(min) + " to " +
                           std::to_string(max) + ", got \"" + text + "\"");
  return static_cast<int>(*value);
}

std::expected<void, std::string> parseListen(const std::string& text, Options& options) {
  // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:8080"
  // splits into "[::1]" and 8080, and the brackets are then removed to leave "::1".
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    return std::unexpected("--listen expects HOST:PORT, got \"" + text + "\"");
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // Port 0 is allowed and lets the system choose a free port when the service binds.
  auto port = parseNumber("--listen", text.substr(colon + 1), 0, 65535);
  if (!port) return std::unexpected("--listen expects HOST:PORT, got \"" + text + "\"");
  // Host and port are stored only once both have passed, so a refused value leaves options
  // untouched.
  options.host = host;
  options.port = *port;
  return {};
}

}  // namespace

std::expected<Options, std::string> parseOptions(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--demo") {
      options.demo = true;
      continue;
    }
    if (flag == "--help" || flag == "-h") {
      // Parsing goes on after this, so a bad argument later in the line still gives an error in
      // place of the help text.
      options.help = true;
      continue;
    }
    // Flags that take a value. A new one needs an entry here and a branch below: without the entry
    // it is rejected as unknown, and without the branch its value is silently dropped.
    static const char* kValued[] = {"--listen",
                                    "--db",
                                    "--ui",
                                    "--ui-compressed",
                                    "--releases",
                                    "--agent-step-ms",
                                    "--idle-stream-s",
                                    "--redirect-uri",
                                    "--client-id",
                                    "--token-lifetime-s",
                                    "--rescan-seconds",
                                    "--bench-account"};
    bool known = false;
    for (const char* name : kValued) known = known || flag == name;
    if (!known) return std::unexpected("unknown argument \"" + flag + "\"");
    if (i + 1 >= args.size()) return std::unexpected(flag + " needs a value");
    // Moves past the value as well, so it is never read as a flag, even when it begins with
    // dashes.
    const std::string& value = args[++i];
    if (flag == "--listen") {
      if (auto ok = parseListen(value, options); !ok) return std::unexpected(ok.error());
    } else if (flag == "--db") {
      if (value.empty()) return std::unexpected("--db needs a path");
      options.dbPath = value;
    } else if (flag == "--ui-compressed") {
      options.uiCompressedDir = value;  // may not exist yet: unused until it does
    } else if (flag == "--ui" || flag == "--releases") {
      // With an error code passed in, a path that cannot be examined counts as not a directory and
      // does not throw.
      std::error_code ec;
      if (!std::filesystem::is_directory(value, ec))
        return std::unexpected(flag + ": \"" + value + "\" is not a directory");
      (flag == "--ui" ? options.uiDir : options.releasesDir) = value;
    } else if (flag == "--agent-step-ms") {
      auto n = parseNumber(flag, value, 0, 60000);
      if (!n) return std::unexpected(n.error());
      options.agentStepMs = *n;
    } else if (flag == "--idle-stream-s") {
      auto n = parseNumber(flag, value, 1, 86400);
      if (!n) return std::unexpected(n.error());
      options.idleStreamSeconds = *n;
    } else if (flag == "--token-lifetime-s") {
      // The upper bound is 315360000, which still fits in an int.
      auto n = parseNumber(flag, value, 1, 10 * 365 * 86400);
      if (!n) return std::unexpected(n.error());
      options.tokenLifetimeSeconds = *n;
    } else if (flag == "--rescan-seconds") {
      // 0 is accepted and means that the service starts no rescans.
      auto n = parseNumber(flag, value, 0, 86400);
      if (!n) return std::unexpected(n.error());
      options.rescanSeconds = *n;
    } else if (flag == "--bench-account") {
      auto cross = value.find('x');
      const std::string wrong =
          "--bench-account expects TOPICSxITEMS (1 to 100000 topics, 0 to "
          "1000 items each), got \"" +
          value + "\"";
      if (cross == std::string::npos) return std::unexpected(wrong);
      // "200x50" gives 200 topics of 50 items. When either half fails, its own message is replaced
      // by the one that shows the whole format.
      auto topics = parseNumber(flag, value.substr(0, cross), 1, 100000);
      auto items = parseNumber(flag, value.substr(cross + 1), 0, 1000);
      if (!topics || !items) return std::unexpected(wrong);
      options.benchTopics = *topics;
      options.benchItems = *items;
    } else if (flag == "--redirect-uri") {
      if (value.empty()) return std::unexpected("--redirect-uri needs a URL");
      // Repeating this flag adds to the list, whereas for the other flags with a value the last
      // one given wins.
      options.redirectUris.push_back(value);
    } else if (flag == "--client-id") {
      if (value.empty()) return std::unexpected("--client-id needs a value");
      options.clientId = value;
    }
  }
  return options;
}

std::filesystem::path defaultDatabasePath() {
  std::filesystem::path base;
  // A relative or empty XDG_DATA_HOME is passed over in favour of HOME. With HOME=/home/demo the
  // result is /home/demo/.local/share/kestrane-devservice/devservice.sqlite3; with neither usable,
  // it lies under the current directory. The path is only computed here, and the caller creates
  // the folders.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = ".";
  }
  return base / "kestrane-devservice" / "devservice.sqlite3";
}

}  // namespace kestrane::devservice
