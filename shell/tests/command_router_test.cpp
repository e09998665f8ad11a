/*
 * Checks how a JSON message from a page becomes a typed command or an error, and the path, file
 * name and size rules applied on the way. A router is built from permissions, the application's
 * configuration and the folders that may be revealed; route() then takes the message, the window's
 * name and an event registry. The registry belongs to the caller, which is why listening and
 * unlistening need the same one while the other cases may use a new one. One test works on real
 * links in the temporary folder, because a path is judged by where it leads.
 */
#include "command_router.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>

#include "service_forwarding.h"

namespace kestrane {
namespace {

using nlohmann::json;

// A path to be revealed has to lie below one of these.
const std::vector<std::string> kRevealFolders = {"/home/u/Downloads", "/tmp"};

CommandRouter mainRouter(AppConfig config = {}) {
  // Linux's table grants every command with every argument; Windows' refusal of a named program
  // is the permissions test's.
  return CommandRouter(mainWindowPermissions(Platform::Linux), std::move(config), kRevealFolders);
}

TEST(CommandRouter, TypesEveryAllowedCommandAndRefusesTheRest) {
  AppConfig config;
  config.version = "1.2.3";
  const CommandRouter router = mainRouter(config);
  struct Case {
    std::string message;
    std::string window;
    std::optional<BridgeCommand> command;  // or refused with `error`
    // A part of the expected message, not the whole of it.
    std::string error;
  };
  // Besides the refusals, the cases fix some conversions. emit and emit_to give the same command,
  // and a missing payload becomes null. A line break in a notification title becomes a space. Zoom
  // accepts its upper limit 3 and refuses 0.49 and 1e308, while the string "2" fails as not being
  // a number. The same version request that passes for the window main is refused for other.
  const Case cases[] = {
      {R"({"cmd":"plugin:app|version"})", "main", ReplyWith{"1.2.3"}, ""},
      {R"({"cmd":"plugin:app|name"})", "main", ReplyWith{"Kestrane"}, ""},
      {R"({"cmd":"plugin:app|identifier"})", "main", ReplyWith{"com.kestrane.app"}, ""},
      {R"({"cmd":"plugin:event|emit","args":{"event":"a:b","payload":[1]}})", "main",
       EmitEvent{"a:b", json::array({1})}, ""},
      {R"({"cmd":"plugin:event|emit_to","args":{"event":"a/b"}})", "main", EmitEvent{"a/b", {}},
       ""},
      {R"({"cmd":"plugin:event|emit","args":{"event":"bad name"}})", "main", std::nullopt,
       "emit: `event` must be a valid event name"},
      {R"({"cmd":"plugin:opener|open_url","args":{"url":"https://a.example/"}})", "main",
       OpenExternally{"https://a.example/"}, ""},
      {R"({"cmd":"plugin:opener|open_url","args":{"url":"https://a.example/","with":"firefox"}})",
       "main", OpenWithApplication{"https://a.example/", "firefox"}, ""},
      {R"({"cmd":"plugin:shell|open","args":{"path":"mailto:a@b.example"}})", "main",
       OpenExternally{"mailto:a@b.example"}, ""},
      {R"({"cmd":"plugin:opener|reveal_item_in_dir","args":{"path":"/tmp/k/report.md"}})", "main",
       RevealItem{"/tmp/k/report.md"}, ""},
      {R"({"cmd":"plugin:opener|reveal_item_in_dir","args":{"path":"/etc/passwd"}})", "main",
       std::nullopt, "must lie in the downloads or temporary folder"},
      {R"({"cmd":"plugin:opener|reveal_item_in_dir","args":{"path":"tmp/f"}})", "main",
       std::nullopt, "`path` must be an absolute path"},
      {R"({"cmd":"plugin:opener|reveal_item_in_dir"})", "main", std::nullopt,
       "`path` must be an absolute path"},
      {R"({"cmd":"plugin:deep-link|get_current","args":null})", "main", GetCurrentDeepLink{}, ""},
      {R"({"cmd":"plugin:dialog|message","args":{"message":"Hi"}})", "main",
       ShowAlert{"Kestrane", "Hi"}, ""},
      {R"({"cmd":"plugin:dialog|message","args":{}})", "main", std::nullopt,
       "message: `message` is required"},
      {R"({"cmd":"plugin:dialog|save_file","args":{"fileName":"Rates.md","text":"# R"}})", "main",
       SaveTextFile{"Rates.md", "# R"}, ""},
      {R"({"cmd":"plugin:dialog|save_file","args":{"fileName":"../Rates.md","text":"x"}})", "main",
       std::nullopt, "save_file: the file name holds a path separator"},
      {R"({"cmd":"plugin:dialog|save_file","args":{"text":"x"}})", "main", std::nullopt,
       "save_file: `fileName` is required"},
      {R"({"cmd":"plugin:dialog|save_file","args":{"fileName":"a.md"}})", "main", std::nullopt,
       "save_file: `text` is required"},
      {R"({"cmd":"plugin:notification|notify","args":{"topicId":"7","title":"New in A\nB","body":"x"}})",
       "main", ShowNotification{{"7", "New in A B", "x"}}, ""},
      {R"({"cmd":"plugin:notification|notify","args":{"topicId":"7/..","title":"t","body":"x"}})",
       "main", std::nullopt, "`topicId` must be a topic id"},
      {R"({"cmd":"plugin:webview|set_zoom","args":{"level":1.25}})", "main", SetZoom{1.25}, ""},
      {R"({"cmd":"plugin:webview|set_zoom","args":{"level":3}})", "main", SetZoom{3}, ""},
      {R"({"cmd":"plugin:webview|set_zoom","args":{"level":0.49}})", "main", std::nullopt,
       "`level` must lie between 0.5 and 3"},
      {R"({"cmd":"plugin:webview|set_zoom","args":{"level":1e308}})", "main", std::nullopt,
       "`level` must lie between 0.5 and 3"},
      {R"({"cmd":"plugin:webview|set_zoom","args":{"level":"2"}})", "main", std::nullopt,
       "`level` must be a number"},
      {R"({"cmd":"plugin:window|set_theme","args":{"theme":"dark"}})", "main", SetWindowTheme{true},
       ""},
      {R"({"cmd":"plugin:window|set_theme","args":{"theme":"light"}})", "main",
       SetWindowTheme{false}, ""},
      {R"({"cmd":"plugin:window|set_theme","args":{"theme":"sepia"}})", "main", std::nullopt,
       "`theme` must be"},
      {R"({"cmd":"plugin:app|version"})", "other", std::nullopt, "not allowed"},
      {R"({"cmd":"plugin:dialog|confirm","args":{"message":"?"}})", "main", std::nullopt,
       "not allowed"},
      {R"({"cmd":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}})", "main",
       std::nullopt, "outside the command's scope"},
      {R"({"cmd":"plugin:opener|open_url","args":["https://a.example/"]})", "main", std::nullopt,
       "`args` must be an object"},
      {R"({"cmd":42})", "main", std::nullopt, "invalid IPC message"},
      {R"(not json)", "main", std::nullopt, "invalid IPC message"},
      {R"(["plugin:app|version"])", "main", std::nullopt, "invalid IPC message"},
  };
  for (const auto& c : cases) {
    // A new registry for each case, so that no listener carries over.
    EventRegistry events;
    auto routed = router.route(c.message, c.window, events);
    ASSERT_EQ(routed.has_value(), c.command.has_value())
        << c.message << (routed ? "" : " " + routed.error());
    if (!routed) {
      EXPECT_NE(routed.error().find(c.error), std::string::npos)
          << c.message << ": " << routed.error();
      continue;
    }
    // Must hold before the visit: std::get below throws when the expected command is of another
    // type.
    ASSERT_EQ(routed->index(), c.command->index()) << c.message;
    // Compares the fields of whichever command came back. A type without a branch here, such as
    // GetCurrentDeepLink, is checked by its index alone, so a new command with fields needs its
    // own branch.
    std::visit(
        [&](const auto& got) {
          using T = std::decay_t<decltype(got)>;
          const T& want = std::get<T>(*c.command);
          if constexpr (std::is_same_v<T, ReplyWith>) {
            EXPECT_EQ(got.value, want.value);
          }
          if constexpr (std::is_same_v<T, EmitEvent>) {
            EXPECT_EQ(got.event, want.event);
            EXPECT_EQ(got.payload, want.payload);
          }
          if constexpr (std::is_same_v<T, OpenExternally>) {
            EXPECT_EQ(got.target, want.target);
          }
          if constexpr (std::is_same_v<T, OpenWithApplication>) {
            EXPECT_EQ(got.url, want.url);
            EXPECT_EQ(got.application, want.application);
          }
          if constexpr (std::is_same_v<T, RevealItem>) {
            EXPECT_EQ(got.path, want.path);
          }
          if constexpr (std::is_same_v<T, ShowAlert>) {
            EXPECT_EQ(got.title, want.title);
            EXPECT_EQ(got.text, want.text);
          }
          if constexpr (std::is_same_v<T, SaveTextFile>) {
            EXPECT_EQ(got.fileName, want.fileName);
            EXPECT_EQ(got.text, want.text);
          }
          if constexpr (std::is_same_v<T, SetWindowTheme>) {
            EXPECT_EQ(got.dark, want.dark);
          }
          if constexpr (std::is_same_v<T, SetZoom>) {
            // Exact comparison is sound for these levels, as 1.25 and 3 have exact binary forms.
            EXPECT_EQ(got.level, want.level);
          }
          if constexpr (std::is_same_v<T, ShowNotification>) {
            EXPECT_EQ(got.notification.opens, want.notification.opens);
            EXPECT_EQ(got.notification.title, want.notification.title);
            EXPECT_EQ(got.notification.body, want.notification.body);
          }
        },
        *routed);
  }
}

TEST(CommandRouter, ListenAndUnlistenChangeTheRegistry) {
  const CommandRouter router = mainRouter();
  EventRegistry events;
  // The reply is the listener's id, 1 for the first in a new registry. It is separate from the
  // handler number 3 that the page sends.
  auto listened = router.route(
      R"({"cmd":"plugin:event|listen","args":{"event":"deep-link://new-url","target":{"kind":"Any"},"handler":3}})",
      "main", events);
  ASSERT_TRUE(listened);
  EXPECT_EQ(std::get<ReplyWith>(*listened).value, json(1));
  EXPECT_EQ(events.listenersFor("deep-link://new-url", "main").size(), 1u);
  // Takes the id that listen replied with, and the same registry.
  auto unlistened = router.route(
      R"({"cmd":"plugin:event|unlisten","args":{"event":"deep-link://new-url","eventId":1}})",
      "main", events);
  ASSERT_TRUE(unlistened) << unlistened.error();
  EXPECT_EQ(std::get<ReplyWith>(*unlistened).value, json(nullptr));
  EXPECT_TRUE(events.listenersFor("deep-link://new-url", "main").empty());
}

// The title and kind sent by the page are dropped, so a page cannot present its alert as one from
// the system.
TEST(CommandRouter, AlertsCarryTheApplicationsOwnTitle) {
  EventRegistry events;
  auto command = mainRouter().route(
      R"({"cmd":"plugin:dialog|message","args":{"message":"Hi","title":"System update","kind":"error"}})",
      "main", events);
  ASSERT_TRUE(command);
  EXPECT_EQ(std::get<ShowAlert>(*command).title, "Kestrane");
  EXPECT_EQ(std::get<ShowAlert>(*command).text, "Hi");
}

TEST(CommandRouter, PlatformRules) {
  // A handler has to declare the scheme itself as x-scheme-handler/ and its name; handling
  // text/html does not make it a browser.
  const std::vector<std::string> browser = {"text/html", "x-scheme-handler/http",
                                            "x-scheme-handler/https"};
  EXPECT_TRUE(declaresSchemeHandler(browser, "https://a.example/"));
  EXPECT_FALSE(declaresSchemeHandler(browser, "mailto:a@b.c"));
  EXPECT_FALSE(declaresSchemeHandler({"text/html"}, "https://a.example/"));
  // Unix, drive and network forms count on whichever platform the test runs. C:f is refused
  // because it is relative to the current folder of that drive.
  for (const char* path : {"/home/u/f", "C:\\Users\\u", "c:/u", "\\\\server\\share"})
    EXPECT_TRUE(isAbsolutePath(path)) << path;
  for (const char* path : {"", "f", "./f", "C:", "C:f", "~/f"})
    EXPECT_FALSE(isAbsolutePath(path)) << path;
}

TEST(CommandRouter, RevealsOnlyInsideTheApplicationsFolders) {
  // A folder may be given with or without its closing separator.
  const std::vector<std::string> folders = {"/home/u/Downloads", "/tmp/", "C:\\Temp"};
  // The match ends at a separator, so DownloadsX and /tmpfile do not pass for their shorter
  // neighbours. Any . or .. part is refused outright, even where it would stay inside, while a
  // doubled slash is accepted.
  const std::pair<const char*, bool> cases[] = {
      {"/home/u/Downloads/report.md", true},
      {"/home/u/Downloads//sub/f", true},
      {"/tmp/kestrane-1/package", true},
      {"C:\\Temp\\kestrane\\setup.exe", true},
      {"/etc/passwd", false},
      {"/home/u/Downloads", false},  // the folder itself: its parent would be shown
      {"/home/u/Downloads/../.ssh/id_ed25519", false},
      {"/home/u/Downloads/./f", false},
      {"/home/u/DownloadsX/f", false},
      {"/tmpfile", false},
      {"Downloads/f", false},
      {"", false},
  };
  for (const auto& [path, allowed] : cases)
    EXPECT_EQ(isRevealablePath(path, folders), allowed) << path;
  // The explicit length keeps the NUL in the string. Without it the path would end at /tmp/a,
  // which is allowed, and the test would prove nothing.
  EXPECT_FALSE(isRevealablePath(std::string("/tmp/a\0b", 8), folders));
}

#ifndef _WIN32
// A downloads folder that is itself a link, holding a link out to /etc, a link to a file
// outside, a dangling link and a real file; the page names paths through them.
TEST(CommandRouter, RevealFollowsLinksBeforeItDecides) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time apart.
  const fs::path root =
      fs::temp_directory_path() / ("kestrane-reveal-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "real-downloads" / "sub");
  std::ofstream(root / "real-downloads" / "report.md") << "x";
  fs::create_directory_symlink(root / "real-downloads", root / "downloads");
  fs::create_directory_symlink("/etc", root / "real-downloads" / "etc-link");
  fs::create_symlink("/etc/passwd", root / "real-downloads" / "passwd-link");
  fs::create_symlink(root / "nowhere", root / "real-downloads" / "dangling");
  const std::string downloads = (root / "downloads").string();
  // Made canonical because the temporary folder can itself be reached through a link, and the
  // router answers with resolved paths.
  const std::string real = fs::canonical(root / "real-downloads").string();
  // The router is given the link, not the real folder, so the folder has to be resolved as well
  // before the two are compared.
  const CommandRouter router(mainWindowPermissions(), {}, {downloads});
  EventRegistry events;
  // The second value is the path the command must carry, or nothing for a refusal. Parts that do
  // not exist are kept by name below the resolved folder, and so is the dangling link. Through
  // etc-link the answer is the same refusal for a file that exists and one that does not, so a
  // page cannot find out which files are there.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {downloads + "/report.md", real + "/report.md"},
      {downloads + "/missing.md", real + "/missing.md"},  // answered alike, exists or not
      {downloads + "/sub/missing/deeper.md", real + "/sub/missing/deeper.md"},
      {downloads + "/dangling", real + "/dangling"},
      {downloads + "/etc-link/passwd", std::nullopt},
      {downloads + "/etc-link/no-such-file", std::nullopt},
      {downloads + "/passwd-link", std::nullopt},
      {downloads + "/etc-link", std::nullopt},
  };
  for (const auto& [path, target] : cases) {
    // Built as JSON rather than pasted into a string, so that the path is escaped correctly.
    const json message = {{"cmd", "plugin:opener|reveal_item_in_dir"}, {"args", {{"path", path}}}};
    auto routed = router.route(message.dump(), "main", events);
    if (!target) {
      EXPECT_FALSE(routed) << path;
      continue;
    }
    ASSERT_TRUE(routed) << path << ": " << routed.error();
    auto* reveal = std::get_if<RevealItem>(&*routed);
    ASSERT_TRUE(reveal) << path;
    EXPECT_EQ(reveal->path, *target);
  }
  fs::remove_all(root);
}

#endif

// The name is a proposal for the dialog and must not choose a folder, hide the file or bring
// another extension.
TEST(CommandRouter, SaveDialogTakesOnlyAPlainFileName) {
  // The limit counts bytes with the extension: 117 + 3 = 120 passes, 118 + 3 = 121 does not.
  // Device names such as CON are refused in either case and with an extension, but only as the
  // whole stem, so console.md passes. The name with a NUL gives its length of 6 to keep the bytes
  // behind it. The literal with the U+2028 line separator is split because the b after it would be
  // read as another hex digit of the escape.
  const std::pair<std::string, bool> cases[] = {
      {"Rates.md", true},
      {"Eurozone Interest Rates.md", true},
      {"kestrane-events.ics", true},
      {"NOTES.MD", true},
      {"Zinssätze März.md", true},
      {"a.b.md", true},
      {std::string(117, 'a') + ".md", true},
      {std::string(118, 'a') + ".md", false},  // over 120 bytes
      {"", false},
      {".md", false},
      {".hidden.md", false},
      {" lead.md", false},
      {"../up.md", false},
      {"a..b.md", false},
      {"/etc/cron.d/x.md", false},
      {"dir/a.md", false},
      {"dir\\a.md", false},
      {"C:a.md", false},
      {"a?.md", false},
      {"a\nb.md", false},
      {"a\tb.md", false},
      {std::string("a\0b.md", 6), false},
      {"a\xe2\x80\xa8"
       "b.md",
       false},
      {"notes.txt", false},
      {"notes.md.exe", false},
      {"notes", false},
      {"CON.md", false},
      {"nul.ics", false},
      {"com1.md", false},
      {"console.md", true},
  };
  for (const auto& [name, allowed] : cases)
    EXPECT_EQ(checkSaveFileName(name).has_value(), allowed) << name;
}

TEST(CommandRouter, SaveDialogCapsTheText) {
  EventRegistry events;
  // Exactly at the limit, which is still accepted; one more byte below is refused.
  json message = {{"cmd", "plugin:dialog|save_file"},
                  {"args", {{"fileName", "a.md"}, {"text", std::string(kMaxSavedTextBytes, 'x')}}}};
  EXPECT_TRUE(mainRouter().route(message.dump(), "main", events));
  message["args"]["text"] = std::string(kMaxSavedTextBytes + 1, 'x');
  auto refused = mainRouter().route(message.dump(), "main", events);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("longer than"), std::string::npos) << refused.error();
}

// By default the JSON library throws when it writes a string that is not valid UTF-8, and the
// error text can hold arbitrary bytes.
TEST(ServiceForwarding, AnswersNeverThrowOverTheServicesBytes) {
  EXPECT_EQ(json::parse(unreachableServiceBody("http://127.0.0.1:9", "refused"))["detail"],
            "Cannot reach the service at http://127.0.0.1:9: refused");
  // Neither 0xFF nor 0xFE can occur in UTF-8, so each becomes its own U+FFFD, the three bytes EF
  // BF BD, and the text around them is kept.
  auto body = json::parse(unreachableServiceBody("http://s", std::string("bad \xff\xfe bytes")));
  EXPECT_EQ(body["detail"],
            "Cannot reach the service at http://s: bad \xEF\xBF\xBD\xEF\xBF\xBD bytes");
}

}  // namespace
}  // namespace kestrane
