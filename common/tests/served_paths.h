#pragma once
// One table of request paths, as a page sends them (percent-encoded), with what both hosts
// answer from served-site/: the reference service's web host and the desktop shell's own
// origin. Each file of served-site/ holds its own key as its body.
#include <string_view>

namespace kestrane::testing {

inline constexpr std::string_view kForwardedToService = "(service)";

struct ServedPath {
  std::string_view request;  // path and query as sent
  std::string_view answer;   // the asset key that answers, or kForwardedToService
};

inline constexpr ServedPath kServedPaths[] = {
    {"/", "index.html"},
    {"/help", "help.html"},
    {"/help/", "help.html"},
    {"/help.html", "help.html"},
    {"/docs", "docs/index.html"},
    {"/assets/app.js", "assets/app.js"},
    {"/topic/%5Bid%5D", "topic/[id].html"},
    {"/topic/42", "index.html"},
    {"/a%20b", "a b.html"},
    {"/xA", "xA.html"},
    {"/x%41", "xA.html"},
    {"/x%2541", "x%41.html"},  // decoded once, never twice
    {"/auth/callback?code=x%2541&state=", "index.html"},
    {"/%2E%2E/CMakeLists.txt", "index.html"},
    {"/apis", "index.html"},
    {"/api", kForwardedToService},
    {"/api/tree", kForwardedToService},
    {"/api/tree?since=1", kForwardedToService},
    {"/%61pi/tree", kForwardedToService},
};

}  // namespace kestrane::testing
