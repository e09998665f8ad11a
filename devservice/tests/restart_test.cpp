// Data survives a restart, also when the process is killed in the middle of an agent run.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "test_service.h"

extern char** environ;

using namespace kestrane::devservice;
using namespace kestrane::devservice::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The real executable as a child process.
class ChildService {
 public:
  ChildService(const fs::path& db, int stepMs) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string step = std::to_string(stepMs), dbPath = db.string();
    std::vector<std::string> args = {KESTRANE_DEVSERVICE_PATH, "--listen", "127.0.0.1:0", "--db",
                                     dbPath, "--agent-step-ms", step};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const std::string prefix = "kestrane-devservice listening on http://127.0.0.1:";
    if (!line.starts_with(prefix)) throw std::runtime_error("unexpected first line: " + line);
    port_ = std::stoi(line.substr(prefix.size()));
  }
  ~ChildService() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  void killHard() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  int stopGently() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    return c;
  }
  std::string signIn(const std::string& name, const std::string& email) {
    auto c = client();
    auto location = submitConsent(port_, consentForm("add", "name=" + name + "&email=" + email));
    Json request = {{"code", queryValue(location, "code")}, {"redirect_uri", kWebRedirect}};
    auto res = c.Post("/api/auth/google", request.dump(), "application/json");
    return res && res->status == 200 ? Json::parse(res->body)["access_token"].get<std::string>()
                                     : std::string();
  }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

}  // namespace

TEST(Restart, KilledMidRunLosesNothingAndFinishesTheRun) {
  fs::path dir = fs::temp_directory_path() / ("devservice-restart-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path db = dir / "devservice.sqlite3";

  std::string token;
  Json treeBefore;
  int64_t topic = 0;
  {
    ChildService first(db, 60);
    token = first.signIn("Ada", "ada%40example.com");
    ASSERT_FALSE(token.empty());
    auto c = first.client();
    auto folder = c.Post("/api/topics", bearer(token), R"({"name": "Energy", "icon": "folder"})",
                         "application/json");
    Json request = {{"name", "Offshore Wind Projects"}, {"parent_id", Json::parse(folder->body)["id"]}};
    auto created = c.Post("/api/topics", bearer(token), request.dump(), "application/json");
    ASSERT_EQ(created->status, 201);
    topic = Json::parse(created->body)["id"];
    treeBefore = Json::parse(c.Get("/api/tree", bearer(token))->body);
    std::this_thread::sleep_for(400ms);
    Json midRun = Json::parse(c.Get("/api/topics/" + std::to_string(topic), bearer(token))->body);
    EXPECT_EQ(midRun["status"]["label"], "Researching");
    EXPECT_FALSE(midRun["executiveSummary"]["agent_log"].empty());
    first.killHard();
  }
  {
    ChildService second(db, 0);
    auto c = second.client();
    // The token, the tree and the unfinished run all survived; the run completes.
    ASSERT_EQ(c.Get("/api/users/me", bearer(token))->status, 200);
    EXPECT_EQ(Json::parse(c.Get("/api/tree", bearer(token))->body), treeBefore);
    Json record;
    for (int i = 0; i < 200; ++i) {
      record = Json::parse(c.Get("/api/topics/" + std::to_string(topic), bearer(token))->body);
      if (record["status"]["label"] == "Monitoring") break;
      std::this_thread::sleep_for(25ms);
    }
    EXPECT_EQ(record["status"]["label"], "Monitoring");
    EXPECT_FALSE(record["news"].empty());
    EXPECT_EQ(record["executiveSummary"]["agent_log"], Json::array());
    EXPECT_EQ(second.stopGently(), 0);
  }
  fs::remove_all(dir);
}
