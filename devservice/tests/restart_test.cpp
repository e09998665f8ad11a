// Data survives a restart, also when the process is killed in the middle of an agent run.
#include <gtest/gtest.h>

#include "child_service.h"
#include "test_service.h"

using namespace kestrane::devservice;
using namespace kestrane::devservice::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The real executable, with a client and the sign-in.
class ServiceProcess : public ChildService {
 public:
  // The step time sets the pace of the agent: a slow one leaves time to kill the process during a
  // run, 0 lets a run finish quickly.
  ServiceProcess(const fs::path& db, int stepMs)
      : ChildService(KESTRANE_DEVSERVICE_PATH,
                     {"--db", db.string(), "--agent-step-ms", std::to_string(stepMs)}) {}
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(10, 0);
    return c;
  }
  // Goes through the consent form, takes the code from the redirect and trades it for a token,
  // naming the same redirect address. Name and e-mail are put into the form as they are, so the
  // caller must percent-encode them. A failed exchange gives an empty string.
  std::string signIn(const std::string& name, const std::string& email) {
    auto c = client();
    auto location = submitConsent(port(), consentForm("add", "name=" + name + "&email=" + email));
    Json request = {{"code", queryValue(location, "code")}, {"redirect_uri", kWebRedirect}};
    auto res = c.Post("/api/auth/google", request.dump(), "application/json");
    return res && res->status == 200 ? Json::parse(res->body)["access_token"].get<std::string>()
                                     : std::string();
  }
};

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

}  // namespace

TEST(Restart, KilledMidRunLosesNothingAndFinishesTheRun) {
  // The process id keeps test processes running side by side apart; the directory is cleared first
  // in case an earlier process with the same id left one.
  fs::path dir = fs::temp_directory_path() / ("devservice-restart-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path db = dir / "devservice.sqlite3";

  std::string token;
  Json treeBefore;
  int64_t topic = 0;
  {
    ServiceProcess first(db, 60);
    token = first.signIn("Ada", "ada%40example.com");
    ASSERT_FALSE(token.empty());
    auto c = first.client();
    auto folder = c.Post("/api/topics", bearer(token), R"({"name": "Energy", "icon": "folder"})",
                         "application/json");
    Json request = {{"name", "Offshore Wind Projects"},
                    {"parent_id", Json::parse(folder->body)["id"]}};
    auto created = c.Post("/api/topics", bearer(token), request.dump(), "application/json");
    ASSERT_EQ(created->status, 201);
    topic = Json::parse(created->body)["id"];
    // Taken while the run is still going, so the comparison after the restart is with the tree as
    // it stood before the kill.
    treeBefore = Json::parse(c.Get("/api/tree", bearer(token))->body);
    // At 60 ms a step this leaves room for about six steps: enough for the log to have entries,
    // too few for the run to end.
    std::this_thread::sleep_for(400ms);
    Json midRun = Json::parse(c.Get("/api/topics/" + std::to_string(topic), bearer(token))->body);
    EXPECT_EQ(midRun["status"]["label"], "Researching");
    EXPECT_FALSE(midRun["executiveSummary"]["agent_log"].empty());
    // SIGKILL cannot be caught, so no shutdown code runs and the second process has only what was
    // already in the database file.
    first.stop(SIGKILL);
  }
  {
    ServiceProcess second(db, 0);
    auto c = second.client();
    // The token, the tree and the unfinished run all survived; the run completes.
    ASSERT_EQ(c.Get("/api/users/me", bearer(token))->status, 200);
    EXPECT_EQ(Json::parse(c.Get("/api/tree", bearer(token))->body), treeBefore);
    Json record;
    // Polls for about 5 seconds at most, 200 times 25 ms. The label is checked again after the
    // loop, because the loop also ends when the time is up.
    for (int i = 0; i < 200; ++i) {
      record = Json::parse(c.Get("/api/topics/" + std::to_string(topic), bearer(token))->body);
      if (record["status"]["label"] == "Monitoring") break;
      std::this_thread::sleep_for(25ms);
    }
    EXPECT_EQ(record["status"]["label"], "Monitoring");
    EXPECT_FALSE(record["news"].empty());
    // The log belongs to a run under way and is empty again once the run is done.
    EXPECT_EQ(record["executiveSummary"]["agent_log"], Json::array());
    EXPECT_EQ(second.stop(SIGTERM), 0);
  }
  fs::remove_all(dir);
}

TEST(Restart, RunsThatKeepFailingAreEndedNotRetriedForEver) {
  fs::path dir = fs::temp_directory_path() / ("devservice-failing-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  Options options = testOptions();
  options.dbPath = (dir / "devservice.sqlite3").string();
  // Keeps the wait short when the updates stream is read at the end.
  options.idleStreamSeconds = 1;

  std::string token;
  int64_t topic = 0;
  {
    TestService first(options);
    token = first.signIn("Ada", "ada@example.com");
    auto created = first.post("/api/topics", token, R"({"name": "Offshore Wind Projects"})");
    topic = body(created)["id"];
    // The topic's own run has to finish first, so that the two rows added next are the only
    // unfinished ones.
    first.service().agent().waitIdle();
    // As a killed process leaves them: a run that fails whenever it runs (its question is not
    // UTF-8) started once, and a run already started as often as a run may be.
    changeDatabase(first.service(), [&](Scope& db) {
      // The cast stores the single byte ff as text without checking it. Three values are bound, in
      // order: the topic for each row, then the attempts of the second row; the first row's 1 is
      // written out.
      db.prepare(
            "INSERT INTO runs (topic_id, kind, question, state, seed, created_at, attempts) "
            "VALUES (?, 'chat', CAST(x'ff' AS TEXT), 'running', 1, 0, 1), "
            "(?, 'chat', 'Why?', 'running', 2, 0, ?)")
          .bindAll(topic, topic, SimulatedAgent::kMaxAttempts)
          .run();
      return 0;
    });
  }
  TestService second(options);
  second.service().agent().waitIdle();
  const std::string path = "/api/topics/" + std::to_string(topic);
  EXPECT_EQ(body(second.get(path, token))["status"]["label"], "Monitoring");
  // The filter on kind leaves out the topic's own first run, and the order by id gives the rows as
  // they were added.
  auto states = changeDatabase(second.service(), [&](Scope& db) {
    auto stmt = db.prepare("SELECT state FROM runs WHERE kind = 'chat' ORDER BY id");
    std::vector<std::string> out;
    while (stmt.step()) out.push_back(stmt.text(0));
    return out;
  });
  // The same end by two routes: the first run fails when it is tried, the second has no attempts
  // left.
  EXPECT_EQ(states, (std::vector<std::string>{"failed", "failed"}));
  // Both questions get an answer that says the run failed; nothing is under way any more.
  Json messages = body(second.get(path + "/conversations", token));
  // The rows went straight into the runs table without messages for their questions, so the two
  // messages are the answers alone.
  ASSERT_EQ(messages.size(), 2u);
  for (const auto& message : messages) EXPECT_EQ(message["role"], "assistant");
  auto stream = second.get(path + "/updates", token);
  ASSERT_TRUE(stream);
  // The body must match in full, so an event of any other kind before this one would fail the
  // test.
  EXPECT_EQ(stream->body, "data: {\"type\":\"no_update\"}\n\n");
  fs::remove_all(dir);
}
