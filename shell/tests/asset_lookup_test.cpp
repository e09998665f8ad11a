/*
 * Checks how a request path becomes the key of a bundled file, and with it percent-decoding,
 * content types by extension and the recognition of service paths. The lookup is given a
 * membership test and a log callback, so a plain set of names is enough to drive it and its
 * fallback messages can be compared in order. No test keeps state for another.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "asset_lookup.h"

namespace kestrane {
namespace {

// The transparent comparator lets contains() take a string_view without building a string.
const std::set<std::string, std::less<>> kFiles = {
    "index.html", "404.html", "help.html", "calendar.html", "auth/callback.html",
    "topic/[id].html", "assets/app.js", "docs/index.html"};

struct Case {
  std::string request;
  std::string expected;
  // One line for each fallback tried, in order; empty when the decoded path is itself a key.
  std::vector<std::string> debug;
};

TEST(AssetLookup, ResolvesWithFallbacks) {
  // The order is the exact key, then .html, then /index.html, then the root index.html. A line
  // announces a try, not a hit: /docs logs docs.html, which is absent, before docs/index.html.
  // /topic/42 runs through all of them, since the brackets in topic/[id].html are literal
  // characters and no pattern.
  const std::vector<Case> cases = {
      {"/", "index.html", {}},
      {"", "index.html", {}},
      {"/index.html", "index.html", {}},
      {"/help", "help.html", {"Asset `help` not found; fallback to help.html"}},
      {"/help/", "help.html", {"Asset `help` not found; fallback to help.html"}},
      {"/assets/app.js", "assets/app.js", {}},
      {"/auth/callback", "auth/callback.html", {"Asset `auth/callback` not found; fallback to auth/callback.html"}},
      {"/docs", "docs/index.html",
       {"Asset `docs` not found; fallback to docs.html", "Asset `docs` not found; fallback to docs/index.html"}},
      {"/topic/42", "index.html",
       {"Asset `topic/42` not found; fallback to topic/42.html",
        "Asset `topic/42` not found; fallback to topic/42/index.html",
        "Asset `topic/42` not found; fallback to index.html"}},
      {"/topic/%5Bid%5D", "topic/[id].html",
       {"Asset `topic/[id]` not found; fallback to topic/[id].html"}},
      {"/topic/%5bid%5d.html", "topic/[id].html", {}},
      {"/api/tree", "index.html",
       {"Asset `api/tree` not found; fallback to api/tree.html",
        "Asset `api/tree` not found; fallback to api/tree/index.html",
        "Asset `api/tree` not found; fallback to index.html"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    auto found = resolveAssetPath(
        c.request, [](std::string_view k) { return kFiles.contains(k); },
        [&](const std::string& l) { lines.push_back(l); });
    ASSERT_TRUE(found) << c.request;
    EXPECT_EQ(*found, c.expected) << c.request;
    EXPECT_EQ(lines, c.debug) << c.request;
  }
}

// Even the last fallback needs index.html to exist. The log callback may be left out.
TEST(AssetLookup, MissingIndexIsAnError) {
  EXPECT_FALSE(resolveAssetPath("/x", [](std::string_view) { return false; }));
}

// A malformed escape stays as it is and decoding goes on behind it: %zz is kept while %41 still
// becomes A.
TEST(AssetLookup, PercentDecoding) {
  EXPECT_EQ(percentDecode("%5Bid%5D"), "[id]");
  EXPECT_EQ(percentDecode("a%2"), "a%2");
  EXPECT_EQ(percentDecode("%zz%41"), "%zzA");
  EXPECT_EQ(percentDecode("100%"), "100%");
}

TEST(AssetLookup, ContentTypes) {
  EXPECT_EQ(contentTypeFor("index.html"), "text/html");
  EXPECT_EQ(contentTypeFor("assets/a.js"), "text/javascript");
  EXPECT_EQ(contentTypeFor("assets/a.css"), "text/css");
  EXPECT_EQ(contentTypeFor("favicon.ico"), "image/vnd.microsoft.icon");
  EXPECT_EQ(contentTypeFor("logo.svg"), "image/svg+xml");
  EXPECT_EQ(contentTypeFor("fonts/x.woff2"), "font/woff2");
  EXPECT_EQ(contentTypeFor("blob"), "application/octet-stream");
}

// The prefix has to end at a slash or at the end of the path, so /apis is not a service path.
TEST(AssetLookup, ServicePaths) {
  EXPECT_TRUE(isServicePath("/api/tree"));
  EXPECT_TRUE(isServicePath("/api"));
  EXPECT_FALSE(isServicePath("/apis"));
  EXPECT_FALSE(isServicePath("/help"));
}

}  // namespace
}  // namespace kestrane
