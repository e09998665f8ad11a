#include "command_router.h"

#include <gtest/gtest.h>

#include "service_forwarding.h"

namespace kestrane {
namespace {

using nlohmann::json;

TEST(CommandRouter, RoutesAllowedCommandsToTheirOwners) {
  const CommandRouter router(mainWindowPermissions());
  struct Case {
    std::string message;
    std::string window;
    std::optional<CommandOwner> owner;  // or refused
    std::string service, name, error;
  };
  const Case cases[] = {
      {R"({"cmd":"plugin:app|version"})", "main", CommandOwner::App, "app", "version", ""},
      {R"({"cmd":"plugin:event|listen","args":{"event":"x"}})", "main", CommandOwner::Event,
       "event", "listen", ""},
      {R"({"cmd":"plugin:opener|open_url","args":{"url":"https://a.example/"}})", "main",
       CommandOwner::Service, "opener", "open_url", ""},
      {R"({"cmd":"plugin:deep-link|get_current","args":null})", "main", CommandOwner::Service,
       "deep-link", "get_current", ""},
      {R"({"cmd":"plugin:app|version"})", "other", std::nullopt, "", "", "not allowed"},
      {R"({"cmd":"plugin:dialog|confirm","args":{"message":"?"}})", "main", std::nullopt, "", "",
       "not allowed"},
      {R"({"cmd":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}})", "main",
       std::nullopt, "", "", "outside the command's scope"},
      {R"({"cmd":"plugin:opener|open_url","args":["https://a.example/"]})", "main", std::nullopt,
       "", "", "`args` must be an object"},
      {R"({"cmd":42})", "main", std::nullopt, "", "", "invalid IPC message"},
      {R"(not json)", "main", std::nullopt, "", "", "invalid IPC message"},
      {R"(["plugin:app|version"])", "main", std::nullopt, "", "", "invalid IPC message"},
  };
  for (const auto& c : cases) {
    auto routed = router.route(c.message, c.window);
    ASSERT_EQ(routed.has_value(), c.owner.has_value())
        << c.message << (routed ? "" : " " + routed.error());
    if (routed) {
      EXPECT_EQ(routed->owner, *c.owner) << c.message;
      EXPECT_EQ(routed->service, c.service) << c.message;
      EXPECT_EQ(routed->name, c.name) << c.message;
      EXPECT_TRUE(routed->args.is_object()) << c.message;
    } else {
      EXPECT_NE(routed.error().find(c.error), std::string::npos)
          << c.message << ": " << routed.error();
    }
  }
}

TEST(CommandRouter, CoreCommandsAnswerThemselves) {
  const CommandRouter router(mainWindowPermissions());
  AppConfig config;
  config.version = "1.2.3";
  auto route = [&](const std::string& message) { return *router.route(message, "main"); };
  EXPECT_EQ(answerAppCommand(route(R"({"cmd":"plugin:app|version"})"), config), json("1.2.3"));
  EXPECT_EQ(answerAppCommand(route(R"({"cmd":"plugin:app|identifier"})"), config),
            json("com.kestrane.app"));

  EventRegistry events;
  auto listened = answerEventCommand(
      route(
          R"({"cmd":"plugin:event|listen","args":{"event":"deep-link://new-url","target":{"kind":"Any"},"handler":3}})"),
      events);
  ASSERT_TRUE(listened);
  EXPECT_EQ(std::get<json>(*listened), json(1));
  EXPECT_EQ(events.listenersFor("deep-link://new-url", "main").size(), 1u);

  auto emitted = answerEventCommand(
      route(R"({"cmd":"plugin:event|emit","args":{"event":"a:b","payload":[1]}})"), events);
  ASSERT_TRUE(emitted);
  EXPECT_EQ(std::get<EmitRequest>(*emitted).event, "a:b");
  EXPECT_EQ(std::get<EmitRequest>(*emitted).payload, json::array({1}));
  EXPECT_FALSE(answerEventCommand(
      route(R"({"cmd":"plugin:event|emit","args":{"event":"bad name"}})"), events));
}

TEST(CommandRouter, AlertsCarryTheApplicationsOwnTitle) {
  const CommandRouter router(mainWindowPermissions());
  auto command = *router.route(
      R"({"cmd":"plugin:dialog|message","args":{"message":"Hi","title":"System update","kind":"error"}})",
      "main");
  auto dialog = alertDialog(command, AppConfig{});
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->title, "Kestrane");
  EXPECT_EQ(dialog->text, "Hi");
}

TEST(CommandRouter, PlatformRules) {
  const std::vector<std::string> browser = {"text/html", "x-scheme-handler/http",
                                            "x-scheme-handler/https"};
  EXPECT_TRUE(declaresSchemeHandler(browser, "https://a.example/"));
  EXPECT_FALSE(declaresSchemeHandler(browser, "mailto:a@b.c"));
  EXPECT_FALSE(declaresSchemeHandler({"text/html"}, "https://a.example/"));
  for (const char* path : {"/home/u/f", "C:\\Users\\u", "c:/u", "\\\\server\\share"})
    EXPECT_TRUE(isAbsolutePath(path)) << path;
  for (const char* path : {"", "f", "./f", "C:", "C:f", "~/f"})
    EXPECT_FALSE(isAbsolutePath(path)) << path;
}

TEST(CommandRouter, RevealsOnlyInsideTheApplicationsFolders) {
  const std::vector<std::string> folders = {"/home/u/Downloads", "/tmp/", "C:\\Temp"};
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
  EXPECT_FALSE(isRevealablePath(std::string("/tmp/a\0b", 8), folders));
}

TEST(ServiceForwarding, AnswersNeverThrowOverTheServicesBytes) {
  EXPECT_EQ(json::parse(unreachableServiceBody("http://127.0.0.1:9", "refused"))["detail"],
            "Cannot reach the service at http://127.0.0.1:9: refused");
  auto body = json::parse(unreachableServiceBody("http://s", std::string("bad \xff\xfe bytes")));
  EXPECT_EQ(body["detail"],
            "Cannot reach the service at http://s: bad \xEF\xBF\xBD\xEF\xBF\xBD bytes");
}

}  // namespace
}  // namespace kestrane
