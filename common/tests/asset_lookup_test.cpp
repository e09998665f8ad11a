/*
 * Checks how a request path becomes an asset key, which content type a key gets and which paths
 * belong to the service. The lookup runs against a fixed set of keys through a callback, so no
 * files are needed. Its debug lines are compared too, which pins the order in which the fallbacks
 * are tried.
 */
#include "asset_lookup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kestrane {
namespace {

// std::less<> lets contains() take the string_view of the callback without building a string.
// "x%41.html" has a literal "%" in its key, which would not be found if the lookup decoded its
// input.
const std::set<std::string, std::less<>> kFiles = {
    "index.html",      "404.html",      "help.html",       "calendar.html", "auth/callback.html",
    "topic/[id].html", "assets/app.js", "docs/index.html", "x%41.html"};

// `debug` holds the exact lines expected, in order; it is empty when the first key tried exists.
struct Case {
  std::string request;
  std::string expected;
  std::vector<std::string> debug;
};

TEST(AssetLookup, ResolvesWithFallbacks) {
  const std::vector<Case> cases = {
      {"/", "index.html", {}},
      {"", "index.html", {}},
      {"/index.html", "index.html", {}},
      {"/help", "help.html", {"Asset `help` not found; fallback to help.html"}},
      {"/help/", "help.html", {"Asset `help` not found; fallback to help.html"}},
      {"/assets/app.js", "assets/app.js", {}},
      {"/auth/callback",
       "auth/callback.html",
       {"Asset `auth/callback` not found; fallback to auth/callback.html"}},
      {"/docs",
       "docs/index.html",
       {"Asset `docs` not found; fallback to docs.html",
        "Asset `docs` not found; fallback to docs/index.html"}},
      {"/topic/42",
       "index.html",
       {"Asset `topic/42` not found; fallback to topic/42.html",
        "Asset `topic/42` not found; fallback to topic/42/index.html",
        "Asset `topic/42` not found; fallback to index.html"}},
      {"/topic/[id]",
       "topic/[id].html",
       {"Asset `topic/[id]` not found; fallback to topic/[id].html"}},
      {"/topic/[id].html", "topic/[id].html", {}},
      // Paths arrive decoded: an escape left in them is part of the name.
      {"/x%41", "x%41.html", {"Asset `x%41` not found; fallback to x%41.html"}},
      {"/%5Bid%5D",
       "index.html",
       {"Asset `%5Bid%5D` not found; fallback to %5Bid%5D.html",
        "Asset `%5Bid%5D` not found; fallback to %5Bid%5D/index.html",
        "Asset `%5Bid%5D` not found; fallback to index.html"}},
      {"/api/tree",
       "index.html",
       {"Asset `api/tree` not found; fallback to api/tree.html",
        "Asset `api/tree` not found; fallback to api/tree/index.html",
        "Asset `api/tree` not found; fallback to index.html"}},
  };
  // For "/docs" the keys tried are docs, docs.html and docs/index.html; each fallback logs one
  // line, so two lines are expected.
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    auto found = resolveAssetPath(
        c.request, [](std::string_view k) { return kFiles.contains(k); },
        [&](const std::string& l) { lines.push_back(l); });
    // Stops the test here on an empty result, since the next line dereferences it.
    ASSERT_TRUE(found) << c.request;
    EXPECT_EQ(*found, c.expected) << c.request;
    EXPECT_EQ(lines, c.debug) << c.request;
  }
}

// index.html is the last fallback, so only its absence leaves the result empty. The call also
// shows that the log callback may be left out.
TEST(AssetLookup, MissingIndexIsAnError) {
  EXPECT_FALSE(resolveAssetPath("/x", [](std::string_view) { return false; }));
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

// The prefix counts only as a whole path segment: "/api" and "/api/tree" match, "/apis" does not.
TEST(AssetLookup, ServicePaths) {
  EXPECT_TRUE(isServicePath("/api/tree"));
  EXPECT_TRUE(isServicePath("/api"));
  EXPECT_FALSE(isServicePath("/apis"));
  EXPECT_FALSE(isServicePath("/help"));
  EXPECT_FALSE(isServicePath("/%61pi/tree"));  // decoded by the host before the test
}

}  // namespace
}  // namespace kestrane
