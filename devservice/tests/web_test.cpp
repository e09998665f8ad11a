// The web deployment (--ui) and the release folder (--releases).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "test_service.h"

using namespace kestrane::devservice;
using namespace kestrane::devservice::testing;
namespace fs = std::filesystem;

namespace {

// Creates the missing folders first, as an ofstream does not. The stream is a temporary, so the
// file is flushed and closed when the statement ends, before a service can read it.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Lays out a UI folder and a releases folder on disk for one test. Each test starts its own
// service from options(), after SetUp has written the files.
class WebTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep test runs at the same time out of each other's files.
  fs::path root =
      fs::temp_directory_path() / ("devservice-web-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    // Clears what an aborted run may have left under the same name; create_symlink below would
    // throw if its link already existed.
    fs::remove_all(root);
    write(root / "ui/index.html", "<html>home</html>");
    write(root / "ui/calendar.html", "<html>calendar</html>");
    write(root / "ui/help/index.html", "<html>help</html>");
    write(root / "ui/assets/app.js", "console.log(1)");
    write(root / "ui/fonts/icons.woff2", "font");
    // Lies beside the UI folder, not in it. The link made below gives it a name inside the folder,
    // so following links blindly would serve it.
    write(root / "secret.txt", "SECRET");
    write(root / "releases/latest/kestrane-latest.json", R"({"version":"0.0.33"})");
    fs::create_symlink(root / "secret.txt", root / "ui/leak.txt");
  }
  void TearDown() override { fs::remove_all(root); }
  Options options() {
    Options o = testOptions();
    o.uiDir = root / "ui";
    o.releasesDir = root / "releases";
    return o;
  }
};

TEST_F(WebTest, ServesTheUiWithTheShellsFallbacks) {
  TestService ts(options());
  auto c = ts.client();
  struct Case {
    std::string path, body, type;
  };
  // A path is matched to a file of that name, then to the name with ".html", as for /calendar, or
  // to a folder's index.html, as for /help; what matches none gets the home page. The release
  // manifest is served only below /kestrane/releases/, so without that prefix its path is one more
  // unknown page.
  const std::vector<Case> cases = {
      {"/", "<html>home</html>", "text/html"},
      {"/calendar", "<html>calendar</html>", "text/html"},
      {"/help", "<html>help</html>", "text/html"},
      {"/help/", "<html>help</html>", "text/html"},
      {"/topic/12", "<html>home</html>", "text/html"},
      {"/auth/callback?code=x&state=", "<html>home</html>", "text/html"},
      {"/assets/app.js", "console.log(1)", "text/javascript"},
      {"/fonts/icons.woff2", "font", "font/woff2"},
      {"/releases/latest/kestrane-latest.json", "<html>home</html>", "text/html"},
      {"/kestrane/releases/latest/kestrane-latest.json", R"({"version":"0.0.33"})",
       "application/json"},
  };
  for (const auto& test : cases) {
    auto res = c.Get(test.path);
    ASSERT_TRUE(res) << test.path;
    EXPECT_EQ(res->status, 200) << test.path;
    EXPECT_EQ(res->body, test.body) << test.path;
    // Compares only the start, since a charset may follow the type.
    EXPECT_TRUE(res->get_header_value("Content-Type").starts_with(test.type)) << test.path;
  }
  // The fallback to the home page does not reach release files: a missing one is a plain 404.
  EXPECT_EQ(c.Get("/kestrane/releases/latest/missing.json")->status, 404);
  // Release files are public: a page of another origin (the desktop window's) may read them;
  // the UI's own files are not opened to other origins.
  EXPECT_EQ(c.Get("/kestrane/releases/latest/kestrane-latest.json")
                ->get_header_value("Access-Control-Allow-Origin"),
            "*");
  EXPECT_FALSE(c.Get("/assets/app.js")->has_header("Access-Control-Allow-Origin"));
  // Small answers, and files without a copy compressed at build time, go out as stored,
  // whatever the client accepts.
  c.set_decompress(false);
  for (const char* path : {"/assets/app.js", "/", "/api/unknown"}) {
    auto res = c.Get(path, {{"Accept-Encoding", "br, gzip, deflate"}});
    ASSERT_TRUE(res) << path;
    EXPECT_FALSE(res->has_header("Content-Encoding")) << path;
  }
  // Unknown API paths do not fall back to the home page either, so an API client gets a JSON error
  // and not HTML with status 200.
  auto api = c.Get("/api/unknown");
  EXPECT_EQ(api->status, 404);
  EXPECT_EQ(Json::parse(api->body)["detail"], "Not Found");
}

TEST_F(WebTest, NeverLeavesTheUiFolder) {
  TestService ts(options());
  for (const char* path :
       {"/../secret.txt", "/%2e%2e/secret.txt", "/assets/%2e%2e/%2e%2e/secret.txt", "/leak.txt",
        "/%2fetc%2fpasswd", "//etc/passwd", "/assets/..%2f..%2fsecret.txt",
        "/kestrane/releases/../secret.txt", "/kestrane/releases/%2e%2e/secret.txt"}) {
    httplib::Client c("127.0.0.1", ts.port());
    auto res = c.Get(path);
    if (!res) continue;  // refused outright is fine too
    // Judges the body and not the status, since the home page with 200 is a fitting answer too.
    // The "root:" below would come from the system's password file.
    EXPECT_EQ(res->body.find("SECRET"), std::string::npos) << path;
    EXPECT_EQ(res->body.find("root:"), std::string::npos) << path;
  }
}

// The 401 shows that the API is running and asks for a token, so the 404s come from the absent
// folders.
TEST(WebDeployment, WithoutUiFolderOnlyTheApiAnswers) {
  TestService ts;
  auto c = ts.client();
  EXPECT_EQ(c.Get("/")->status, 404);
  EXPECT_EQ(c.Get("/kestrane/releases/x")->status, 404);
  EXPECT_EQ(c.Get("/api/tree")->status, 401);
}

// The kernel's count of connections dropped because a listening socket's queue was full.
long listenOverflows() {
  std::ifstream netstat("/proc/net/netstat");
  std::string names, values;
  // The file holds pairs of lines, names first and then values, each opening with the same group
  // label; both are read in step, so the nth value belongs to the nth name. "TcpExt: A
  // ListenOverflows" over "TcpExt: 3 7" gives 7.
  while (std::getline(netstat, names) && std::getline(netstat, values)) {
    if (!names.starts_with("TcpExt:")) continue;
    std::istringstream n(names), v(values);
    for (std::string name, value; n >> name && v >> value;)
      if (name == "ListenOverflows") return std::stol(value);
  }
  // Without the file or the counter both readings are -1, so a burst counts as free of overflows
  // and only the answers are tested.
  return -1;
}

TEST(WebDeployment, ABurstOfConnectionsIsAnsweredWhole) {
  TestService ts;
  // The kernel's counter is the machine's: another program's overflow at the same moment could
  // raise it, so a rise counts only when every one of three bursts sees it.
  int overflowingBursts = 0;
  for (int burst = 0; burst < 3; ++burst) {
    long before = listenOverflows();
    // Sized before the threads start and not resized after, so each thread can write to its own
    // element without a lock.
    std::vector<std::string> answers(200);
    std::vector<std::thread> clients;
    for (auto& answer : answers)
      clients.emplace_back([&answer, port = ts.port()] {
        // Connection: close makes the service end the connection, so rawExchange returns at once
        // instead of waiting out its 5 seconds.
        answer =
            rawExchange(port, "GET /api/unknown HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
      });
    for (auto& client : clients) client.join();
    for (const auto& answer : answers) EXPECT_TRUE(answer.starts_with("HTTP/1.1 404")) << answer;
    // A burst without a rise ends the loop: a rise in the first and none in the second leaves the
    // count at 1, which passes.
    if (listenOverflows() != before)
      ++overflowingBursts;
    else
      break;
  }
  EXPECT_LT(overflowingBursts, 3) << "connections were dropped at the listening socket";
}

}  // namespace
