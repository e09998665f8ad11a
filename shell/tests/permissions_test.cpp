#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "permissions.h"

namespace kestrane {
namespace {

using nlohmann::json;

TEST(Permissions, GrantsAndRefusals) {
  const PermissionSet set = mainWindowPermissions();
  struct Case {
    std::string command;
    json args;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"plugin:event|listen", json::object(), true},
      {"plugin:event|unlisten", json::object(), true},
      {"plugin:deep-link|get_current", json::object(), true},
      {"plugin:dialog|message", {{"message", "hi"}}, true},
      {"plugin:dialog|confirm", {{"message", "sure?"}}, false},
      {"plugin:updater|check", json::object(), false},
      {"plugin:updater|download_and_install", json::object(), false},
      {"plugin:fs|read_file", {{"path", "/etc/passwd"}}, false},
      {"plugin:opener|open_url", {{"url", "https://example.com/a"}}, true},
      {"plugin:opener|open_url", {{"url", "http://example.com"}}, true},
      {"plugin:opener|open_url", {{"url", "mailto:someone@example.com"}}, true},
      {"plugin:opener|open_url", {{"url", "tel:+123"}}, true},
      {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, false},
      {"plugin:opener|open_url", {{"url", "javascript:alert(1)"}}, false},
      {"plugin:opener|open_url", json::object(), false},
      {"plugin:shell|open", {{"path", "https://example.com/x"}}, true},
      {"plugin:shell|open", {{"path", "mailto:someone@example.com"}}, true},
      {"plugin:shell|open", {{"path", "https://"}}, false},
      {"plugin:shell|open", {{"path", "file:///bin/sh"}}, false},
      {"plugin:shell|open", {{"path", "/usr/bin/xterm"}}, false},
  };
  for (const auto& c : cases) {
    auto result = set.check("main", c.command, c.args);
    EXPECT_EQ(result.has_value(), c.allowed) << c.command << " " << c.args.dump();
    if (!result) {
      EXPECT_NE(result.error().find(c.command), std::string::npos) << result.error();
    }
  }
}

TEST(Permissions, OtherWindowsGetNothing) {
  auto result = mainWindowPermissions().check("other", "plugin:event|listen", json::object());
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("not allowed"), std::string::npos);
}

TEST(Permissions, Glob) {
  EXPECT_TRUE(globMatch("http://*", "http://a"));
  EXPECT_TRUE(globMatch("http://*", "http://"));
  EXPECT_FALSE(globMatch("http://*", "https://a"));
  EXPECT_TRUE(globMatch("a*b*c", "axxbyyc"));
  EXPECT_FALSE(globMatch("a*b*c", "axxbyy"));
}

}  // namespace
}  // namespace kestrane
