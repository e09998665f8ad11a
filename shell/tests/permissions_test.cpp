/*
 * Checks which commands a window may call and with which arguments. A PermissionSet looks at the
 * window label, the command and, for commands that open links, the link itself; a refusal returns
 * an error text that names the command. The platform chosen when the set is built can add further
 * argument rules. The two matchers behind link scopes and patterns are also tested directly, the
 * link matcher against a regular expression.
 */
#include "permissions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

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
      {"plugin:notification|notify",
       {{"topicId", "7"}, {"title", "New in X"}, {"body", "y"}},
       true},
      {"plugin:notification|list", json::object(), false},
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
      // The scope is anchored at the start.
      {"plugin:shell|open", {{"path", "file:///tmp/x#https://ab"}}, false},
      {"plugin:opener|open_url", {{"url", "file:///tmp/x#https://ab"}}, false},
      // Whitespace and control characters are refused in every scope.
      {"plugin:shell|open", {{"path", "https://a b"}}, false},
      {"plugin:opener|open_url", {{"url", "https://a\tb"}}, false},
      {"plugin:opener|open_url", {{"url", "https://a\x7f"}}, false},
      {"plugin:shell|open", {{"path", "https://a\nb"}}, false},
      {"plugin:opener|open_url", {{"url", "https://ab/\u2028x"}}, false},
      {"plugin:shell|open", {{"path", "https://ab/\u2029x"}}, false},
      {"plugin:opener|open_url", {{"url", "https://ab/\u0085x"}}, false},
      {"plugin:opener|open_url", {{"url", "https://ab/\u00e9t\u00e9"}}, true},
      {"plugin:opener|open_url",
       {{"url", "https://example.com/" + std::string(kMaxScopedArgumentLength - 20, 'a')}},
       true},
  };
  for (const auto& c : cases) {
    auto result = set.check("main", c.command, c.args);
    EXPECT_EQ(result.has_value(), c.allowed) << c.command << " " << c.args.dump();
    if (!result) {
      // The page gets this text back, so it has to say which command was refused.
      EXPECT_NE(result.error().find(c.command), std::string::npos) << result.error();
    }
  }
}

TEST(Permissions, OpeningWithANamedProgramIsARowOfTheWindowsTable) {
  const json withProgram = {{"url", "https://example.com"}, {"with", "firefox"}};
  // A null `with` counts as no program at all, so this call passes on Windows too.
  const json plain = {{"url", "https://example.com"}, {"with", nullptr}};
  auto onLinux = mainWindowPermissions(Platform::Linux);
  auto onWindows = mainWindowPermissions(Platform::Windows);
  EXPECT_TRUE(onLinux.check("main", "plugin:opener|open_url", withProgram));
  auto refused = onWindows.check("main", "plugin:opener|open_url", withProgram);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "plugin:opener|open_url not allowed: `with` is not accepted on this system");
  EXPECT_TRUE(onWindows.check("main", "plugin:opener|open_url", plain));
  // The URL's own scope still holds beside it.
  EXPECT_FALSE(onWindows.check("main", "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}));
}

TEST(Permissions, LongLinksAreRefusedWithoutRecursion) {
  const PermissionSet set = mainWindowPermissions();
  for (const char* command : {"plugin:shell|open", "plugin:opener|open_url"}) {
    // The two commands carry the link under different keys. With the wrong key the call would be
    // refused for a missing link, not for its length.
    const char* argument = std::string_view(command) == "plugin:shell|open" ? "path" : "url";
    // The link has 200,009 characters, well above the limit of 16384.
    auto result = set.check("main", command, {{argument, "https://a" + std::string(200000, 'b')}});
    ASSERT_FALSE(result) << command;
    EXPECT_NE(result.error().find("longer than 16384 characters"), std::string::npos)
        << result.error();
  }
  // The matcher itself needs neither stack nor time per character.
  EXPECT_TRUE(linkPrefixMatch("https://", "https://a" + std::string(1 << 24, 'b')));
}

TEST(Permissions, LinkPrefixAcceptsWhatItsExpressionAccepts) {
  const std::regex expression(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  // The expression's "https?" covers two schemes, so it takes two literal prefixes here.
  const std::vector<std::string> prefixes = {"mailto:", "tel:", "http://", "https://"};
  for (const std::string text : {"https://a",
                                 "https://ab",
                                 "https://a/",
                                 "https://_x",
                                 "https://-x",
                                 "https:///x",
                                 "http://a.b",
                                 "mailto:a",
                                 "mailto:ab",
                                 "mailto:a@b",
                                 "tel:1",
                                 "tel:12",
                                 "tel:+1",
                                 "HTTPS://ab",
                                 "https://a\nb",
                                 "https://ab\n",
                                 "https://a\r",
                                 "xhttps://ab",
                                 "https:/ab",
                                 "",
                                 "https://\xc3\xa9"
                                 "a"}) {
    // The matcher takes one prefix at a time; a text is accepted when at least one of them fits,
    // like the alternation in the expression.
    bool matched = std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& prefix) {
      return linkPrefixMatch(prefix, text);
    });
    EXPECT_EQ(matched, std::regex_search(text, expression)) << text;
  }
}

TEST(Permissions, OtherWindowsGetNothing) {
  // The same command is granted to "main" in the table above, so only the window label can cause
  // this refusal.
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
