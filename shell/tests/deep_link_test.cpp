#include <gtest/gtest.h>

#include "deep_link.h"
#include "navigation.h"

namespace kestrane {
namespace {

using Args = std::vector<std::string>;
const Args kSchemes = {"kestrane"};

TEST(DeepLink, StartArguments) {
  struct Case {
    Args args;
    std::optional<std::string> link;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"kestrane://auth/callback?code=abc"}, "kestrane://auth/callback?code=abc"},
      {{"KESTRANE://auth/callback?code=abc"}, "KESTRANE://auth/callback?code=abc"},
      {{"kestrane://auth/callback?code=abc", "extra"}, std::nullopt},
      {{"https://example.com"}, std::nullopt},
      {{"kestrane:"}, std::nullopt},
      {{"/home/user/file.txt"}, std::nullopt},
      {{"--verbose"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(deepLinkFromArguments(c.args, kSchemes), c.link) << ::testing::PrintToString(c.args);
  // Without a configured scheme nothing is a link.
  EXPECT_EQ(deepLinkFromArguments(Args{"kestrane://auth/callback?code=abc"}, Args{}), std::nullopt);
}

TEST(DeepLink, StartRequests) {
  EXPECT_EQ(startRequestFromArguments(Args{"--version"}), StartRequest::PrintVersion);
  EXPECT_EQ(startRequestFromArguments(Args{"--help"}), StartRequest::PrintHelp);
  EXPECT_EQ(startRequestFromArguments(Args{}), StartRequest::Run);
  EXPECT_EQ(startRequestFromArguments(Args{"kestrane://x"}), StartRequest::Run);
  EXPECT_EQ(startRequestFromArguments(Args{"--version", "x"}), StartRequest::Run);
}

TEST(Navigation, NeverLeavesTheOrigin) {
  EXPECT_EQ(decideNavigation("kestrane-ui://app/index.html"), Navigation::Allow);
  EXPECT_EQ(decideNavigation("kestrane-ui://app/topic/17?x=1"), Navigation::Allow);
  EXPECT_EQ(decideNavigation("kestrane-ui://app"), Navigation::Allow);
  EXPECT_EQ(decideNavigation("kestrane-ui://apps.evil/"), Navigation::Block);
  EXPECT_EQ(decideNavigation("https://accounts.example.com/o/oauth2"), Navigation::OpenExternally);
  EXPECT_EQ(decideNavigation("http://127.0.0.1:8787/"), Navigation::OpenExternally);
  EXPECT_EQ(decideNavigation("mailto:a@b.c"), Navigation::OpenExternally);
  EXPECT_EQ(decideNavigation("tel:123"), Navigation::OpenExternally);
  EXPECT_EQ(decideNavigation("file:///etc/passwd"), Navigation::Block);
  EXPECT_EQ(decideNavigation("data:text/html,hi"), Navigation::Block);
  EXPECT_EQ(decideNavigation("about:blank"), Navigation::Block);
}

}  // namespace
}  // namespace kestrane
