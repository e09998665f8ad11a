// The shared table of request paths against the web host, serving the table's site from disk.
#include "served_paths.h"

#include <gtest/gtest.h>

#include "test_service.h"

using namespace kestrane::devservice;
using namespace kestrane::devservice::testing;

TEST(ServedPaths, WebHostAnswersAsTheTableSays) {
  Options options = testOptions();
  options.uiDir = KESTRANE_SERVED_SITE;
  TestService ts(options);
  auto client = ts.client();
  client.set_url_encode(false);  // the paths go out exactly as the table writes them
  for (const auto& [request, answer] : kestrane::testing::kServedPaths) {
    auto res = client.Get(std::string(request));
    ASSERT_TRUE(res) << request;
    if (answer == kestrane::testing::kForwardedToService) {
      EXPECT_TRUE(res->get_header_value("Content-Type").starts_with("application/json")) << request;
      continue;
    }
    EXPECT_EQ(res->status, 200) << request;
    EXPECT_EQ(res->body, answer) << request;
  }
}
