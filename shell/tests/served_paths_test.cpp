// The shared table of request paths against the shell's own origin: the route that the scheme
// handler takes, then the embedded asset table.
#include "served_paths.h"

#include <gtest/gtest.h>

#include "app_request.h"
#include "asset_table.h"

namespace kestrane {
namespace {

TEST(ServedPaths, AppOriginAnswersAsTheTableSays) {
  AssetTable table(kEmbeddedAssets);
  for (const auto& [request, answer] : testing::kServedPaths) {
    std::string_view path = request.substr(0, request.find('?'));
    std::string_view query = path.size() < request.size() ? request.substr(path.size() + 1) : "";
    auto route = routeAppRequest("app", path, query);
    if (answer == testing::kForwardedToService) {
      EXPECT_EQ(route.kind, AppRequestRoute::Kind::Service) << request;
      EXPECT_EQ(route.target, request) << "forwarded as sent";
      continue;
    }
    ASSERT_EQ(route.kind, AppRequestRoute::Kind::Asset) << request;
    auto served = table.serve(route.target);
    ASSERT_TRUE(served) << request << ": " << served.error();
    EXPECT_EQ(served->key, answer) << request;
    EXPECT_EQ(served->body, answer) << request;
  }
}

TEST(ServedPaths, OtherHostsAreRefused) {
  auto route = routeAppRequest("evil", "/index.html", "");
  EXPECT_EQ(route.kind, AppRequestRoute::Kind::UnknownHost);
  EXPECT_EQ(route.target, "evil");
}

}  // namespace
}  // namespace kestrane
