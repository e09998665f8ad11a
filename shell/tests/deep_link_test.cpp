#include "deep_link.h"

#include <gtest/gtest.h>

#include "start_request.h"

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
  for (const auto& c : cases)
    EXPECT_EQ(deepLinkFromArguments(c.args, kSchemes), c.link) << ::testing::PrintToString(c.args);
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

}  // namespace
}  // namespace kestrane
