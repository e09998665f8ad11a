// The shell's origin as a function of request to response, without a web view: assets from
// the table, /api/ forwarded through WinHTTP to the reference service on loopback. The test
// driver (windows_test.py) starts the service and passes its address and a signed-in token.
#include "request_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace kestrane::win {
namespace {

// An unset variable and an empty one both give an empty string, which SetUp relies on to detect a
// run without the driver.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Names are matched exactly, case included, and the first match wins. A header that is absent
// reads as an empty string.
std::string header(const PageResponse& response, std::string_view name) {
  for (const auto& [n, v] : response.headers)
    if (n == name) return v;
  return {};
}

// Returns the body whichever way the response carries it. A stream is drained until a read gives 0
// bytes, so it can be read only once, and a call after a partial read returns just the remainder.
// A failed read marks the test as failed and returns what had arrived.
std::string readBody(PageResponse& response) {
  if (!response.stream) return response.body;
  std::string body;
  char buffer[4096];
  for (;;) {
    auto n = response.stream->read(buffer, sizeof buffer);
    EXPECT_TRUE(n) << (n ? "" : n.error());
    if (!n || *n == 0) return body;
    body.append(buffer, *n);
  }
}

class RequestHandler : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so no request goes out
  // without an address and token.
  void SetUp() override {
    service_ = env("KESTRANE_TEST_SERVICE");
    token_ = env("KESTRANE_TEST_TOKEN");
    if (service_.empty() || token_.empty())
      GTEST_FAIL() << "run by windows_test.py, which sets KESTRANE_TEST_SERVICE and _TOKEN";
  }
  // The handler is a temporary that is gone once the response is returned. Callers read the stream
  // afterwards, so a stream must not depend on its handler staying alive.
  PageResponse ask(const PageRequest& request) const {
    return AppRequestHandler(assets_, service_).handle(request);
  }
  // The path is appended directly to the host, so it must begin with a slash.
  PageRequest api(std::string method, std::string path, std::string body = {}) const {
    PageRequest request{std::move(method), "kestrane-ui://app" + path, {}, std::move(body)};
    request.headers = {{"Authorization", "Bearer " + token_},
                       {"Content-Type", "application/json"},
                       {"Cookie", "not=forwarded"}};
    return request;
  }

  AssetTable assets_{kEmbeddedAssets};
  std::string service_;
  std::string token_;
};

// The root with or without its slash gives index.html, help/ gives help.html, and topic/42 falls
// back to index.html with its query and fragment ignored. The escaped %5Bid%5D is decoded to [id]
// before the lookup.
TEST_F(RequestHandler, AssetsAreServedDecodedThroughTheFallbacks) {
  struct Case {
    const char* uri;
    const char* key;
    const char* text;  // what the file itself holds
  } cases[] = {{"kestrane-ui://app/", "index.html", "<html"},
               {"kestrane-ui://app", "index.html", "<html"},
               {"kestrane-ui://app/help/", "help.html", "<html"},
               {"kestrane-ui://app/topic/42?x=1#top", "index.html", "<html"},
               {"kestrane-ui://app/topic/%5Bid%5D", "topic/[id].html", "<html"},
               {"kestrane-ui://app/assets/probe.js", "assets/probe.js", "function report("}};
  for (const auto& c : cases) {
    PageResponse response = ask({"GET", c.uri, {}, {}});
    // The table's own entry under the expected key is the reference for type and bytes, so the
    // test need not repeat the files' contents.
    auto stored = assets_.lookup(std::string("/") + c.key);
    ASSERT_TRUE(stored) << c.key;
    EXPECT_EQ(response.status, 200) << c.uri;
    EXPECT_EQ(header(response, "Content-Type"), stored->contentType) << c.uri;
    // WebView2 would show compressed bytes as they are: the body is the file itself.
    EXPECT_EQ(header(response, "Content-Encoding"), "") << c.uri;
    EXPECT_FALSE(stored->compressed) << c.key;
    EXPECT_EQ(response.body, stored->bytes) << c.uri;
    EXPECT_NE(response.body.find(c.text), std::string::npos) << c.uri;
  }
  // Both the host and the scheme must match: a foreign host under the right scheme and the right
  // host under https each get 404.
  EXPECT_EQ(ask({"GET", "kestrane-ui://elsewhere/", {}, {}}).status, 404);
  EXPECT_EQ(ask({"GET", "https://app/", {}, {}}).status, 404);
}

TEST_F(RequestHandler, ForwardsMethodBodyAndTheThreeHeaders) {
  PageResponse anonymous = ask({"GET", "kestrane-ui://app/api/users/me", {}, {}});
  EXPECT_EQ(anonymous.status, 401);
  EXPECT_TRUE(nlohmann::json::parse(readBody(anonymous)).contains("detail"));

  PageResponse me = ask(api("GET", "/api/users/me"));
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.reason, "OK");
  EXPECT_NE(header(me, "Content-Type").find("application/json"), std::string::npos);
  EXPECT_EQ(header(me, "Cache-Control"), "no-store");
  EXPECT_TRUE(nlohmann::json::parse(readBody(me)).contains("email"));

  // The 201 and the echoed name show that the method and the JSON body both reached the service.
  PageResponse created = ask(api("POST", "/api/topics", R"({"name": "Wine topic"})"));
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(nlohmann::json::parse(readBody(created)).value("name", ""), "Wine topic");
}

TEST_F(RequestHandler, TheUpdateStreamArrivesInPartsAsTheServiceSendsIt) {
  PageResponse created = ask(api("POST", "/api/topics", R"({"name": "Streamed topic"})"));
  ASSERT_EQ(created.status, 201);
  // dump() turns the JSON id into text for the path, so a number 7 becomes "7".
  auto id = nlohmann::json::parse(readBody(created)).at("id").dump();
  PageResponse stream = ask(api("GET", "/api/topics/" + id + "/updates"));
  ASSERT_EQ(stream.status, 200);
  ASSERT_TRUE(stream.stream);
  // The first part arrives while the service still writes the rest.
  char buffer[65536];
  auto first = stream.stream->read(buffer, sizeof buffer);
  ASSERT_TRUE(first && *first > 0);
  // The min keeps a first part shorter than 6 bytes from being read past its end; it then fails
  // the comparison.
  EXPECT_EQ(std::string(buffer, std::min<std::size_t>(*first, 6)), "data: ");
  // Had the handler collected the whole answer first, one read into the 65536-byte buffer could
  // have taken it all, leaving no "data: " for the remainder.
  std::string rest = readBody(stream);
  EXPECT_NE(rest.find("data: "), std::string::npos) << "only one part arrived";
}

TEST_F(RequestHandler, AnUnreachableServiceIsA502WithItsDetail) {
  PageResponse response =
      AppRequestHandler(assets_, env("KESTRANE_TEST_CLOSED")).handle(api("GET", "/api/tree"));
  EXPECT_EQ(response.status, 502);
  EXPECT_EQ(header(response, "Content-Type"), "application/json");
  auto detail = nlohmann::json::parse(readBody(response)).value("detail", "");
  EXPECT_TRUE(detail.starts_with("Cannot reach the service at " + env("KESTRANE_TEST_CLOSED")))
      << detail;
}

TEST_F(RequestHandler, AnAnswerCutMidBodyFailsItsReadInsteadOfEnding) {
  // KESTRANE_TEST_CUTTER sends 1000 of the 4000 bytes its headers announce, then closes.
  PageResponse response =
      AppRequestHandler(assets_, env("KESTRANE_TEST_CUTTER")).handle(api("GET", "/api/tree"));
  ASSERT_EQ(response.status, 200);
  ASSERT_TRUE(response.stream);
  std::size_t received = 0;
  char buffer[4096];
  // Reads by hand because readBody would count the expected error as a failure.
  for (;;) {
    auto n = response.stream->read(buffer, sizeof buffer);
    if (!n) {
      EXPECT_EQ(n.error(), "the service's answer ended after 1000 of its 4000 bytes");
      break;
    }
    // A read of 0 bytes means a complete body, which is exactly what a cut answer must not look
    // like to the page.
    ASSERT_NE(*n, 0u) << "the cut answer ended as if complete after " << received << " bytes";
    received += *n;
  }
  EXPECT_EQ(received, 1000u);
}

// WinHTTP follows redirects by default, in which case the status would be that of the target.
// Seeing the 302 itself shows the handler passes it on.
TEST_F(RequestHandler, ARedirectGoesBackToThePageUnfollowed) {
  PageResponse response =
      AppRequestHandler(assets_, env("KESTRANE_TEST_REDIRECTOR")).handle(api("GET", "/api/tree"));
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(header(response, "Location"), "");
}

}  // namespace
}  // namespace kestrane::win
