/*
 * Settles which start arguments count as a deep link, how links that arrive later change the
 * current one, and which arguments ask for the version or help instead of a run. DeepLinks begins
 * with the link found in its arguments, if there is one, and each accepted link after that becomes
 * the current one.
 */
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
  // A link must be the sole argument: the same URL followed by "extra" gives nothing. The scheme
  // matches in either case, yet the link comes back as written. A bare "kestrane:" is not enough.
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

TEST(DeepLink, TheCurrentLinkOfThisStartAndOfLaterOnes) {
  DeepLinks plain(Args{}, "kestrane");
  EXPECT_EQ(plain.start(), std::nullopt);
  // A refused URL returns false and leaves the current link as it was, here still empty.
  EXPECT_FALSE(plain.received("https://example.com/"));
  EXPECT_FALSE(plain.received("kestrane:"));
  EXPECT_EQ(plain.current(), std::nullopt);
  EXPECT_TRUE(plain.received("kestrane://auth/callback?code=2"));
  EXPECT_EQ(plain.current(), "kestrane://auth/callback?code=2");

  DeepLinks linked(Args{"kestrane://auth/callback?code=1"}, "kestrane");
  EXPECT_EQ(linked.start(), "kestrane://auth/callback?code=1");
  EXPECT_EQ(linked.current(), "kestrane://auth/callback?code=1");
  EXPECT_FALSE(linked.received("mailto:a@example.com"));
  EXPECT_EQ(linked.current(), "kestrane://auth/callback?code=1");
}

TEST(DeepLink, StartRequests) {
  EXPECT_EQ(startRequestFromArguments(Args{"--version"}), StartRequest::PrintVersion);
  EXPECT_EQ(startRequestFromArguments(Args{"--help"}), StartRequest::PrintHelp);
  EXPECT_EQ(startRequestFromArguments(Args{}), StartRequest::Run);
  EXPECT_EQ(startRequestFromArguments(Args{"kestrane://x"}), StartRequest::Run);
  // A flag counts only when it stands alone; with a second argument the program runs normally.
  EXPECT_EQ(startRequestFromArguments(Args{"--version", "x"}), StartRequest::Run);
}

}  // namespace
}  // namespace kestrane
