// Benchmark of kestrane-devservice on 127.0.0.1: GET /api/tree for a user with 5,000 topics,
// against GET /api/users/me as the reference measured in the same run; then 100 and 1,000 open
// update streams following one agent run each, every one of which must receive every event.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "child_service.h"
#include "store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kestrane::devservice::Store;

namespace {

// Fills a fresh database, starts the service on it as a child process, and times plain requests
// and then update streams against that one child. The phases depend on their order: the Store is
// local to seed, so it is gone before the child opens the same file, and the token and topic id
// that seed returns are used by all later requests. measure works through one client on main's
// thread, while followOneRun gives each stream its own client and thread and collects their events
// under one mutex. The process exits with 0 only if the stream goal and the compressed-answer goal
// both hold.
constexpr int kFolders = 50, kSubfolders = 4, kTopicsPerSubfolder = 25;  // 5,000 topics
constexpr int kSamples = 400;
constexpr int kReferenceStreams = 100, kStreams = 1000;
constexpr double kGoalP99Ms = 20.0;

// What the HTTP phases need from the database: the bearer token, and the id of the topic whose
// updates are followed.
struct Seeded {
  std::string token;
  int64_t streamTopic = 0;
};

// Writes through the service's own Store class rather than over HTTP. A user that cannot be added
// throws, which main reports with status 1.
Seeded seed(const fs::path& db) {
  Store store(db.string(), 3600);
  auto user = store.accounts.addUser("Bench User", "bench@example.com", 0);
  if (!user) throw std::runtime_error(user.error().detail);
  // The lambda is called on the spot so that the change and its prepared statement are destroyed
  // before createSession uses the same store.
  int64_t topic = [&] {
    auto d = store.db.change();
    auto insert = d.prepare(
        "INSERT INTO topics (user_id, parent_id, position, name, icon, created_at) "
        "VALUES (?, ?, ?, ?, ?, 0)");
    // Inserts one row and returns its id, which the callers below pass as the parent of the next
    // level. One statement serves all rows, so it is reset after each run before new values are
    // bound.
    auto add = [&](std::optional<int64_t> parent, int position, const std::string& name,
                   const char* icon) {
      insert.bindAll(user->id, parent, position, name, icon);
      insert.run();
      insert.reset();
      return d.lastInsertId();
    };
    // Ends as the id of the last topic inserted, "Topic 49.3.24", which becomes streamTopic.
    int64_t last = 0;
    // Gives 50 folders, 50 * 4 = 200 subfolders and 200 * 25 = 5,000 topics, so 5,250 rows in a
    // single commit.
    for (int f = 0; f < kFolders; ++f) {
      int64_t folder = add(std::nullopt, f, "Folder " + std::to_string(f), "folder");
      for (int s = 0; s < kSubfolders; ++s) {
        int64_t sub = add(folder, s, "Subfolder " + std::to_string(s), "folder");
        for (int t = 0; t < kTopicsPerSubfolder; ++t)
          last =
              add(sub, t,
                  "Topic " + std::to_string(f) + "." + std::to_string(s) + "." + std::to_string(t),
                  "topic");
      }
    }
    d.commit();
    return last;
  }();
  // steady_clock has no defined epoch, so the session's time comes from system_clock, as Unix
  // seconds.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  return Seeded{store.accounts.createSession(user->id, now), topic};
}

struct Latency {
  double p50, p99, max;
};

// Sends the requests one after another, so the figures are latency without concurrent load. A
// single failed sample throws and ends the whole benchmark instead of skewing the percentiles.
Latency measure(httplib::Client& client, const std::string& path, const httplib::Headers& auth) {
  // Twenty untimed requests let the connection and the service warm up; their results are ignored,
  // since a lasting failure shows in the timed loop.
  for (int i = 0; i < 20; ++i) client.Get(path, auth);
  std::vector<double> ms;
  for (int i = 0; i < kSamples; ++i) {
    auto start = Clock::now();
    auto res = client.Get(path, auth);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!res || res->status != 200) throw std::runtime_error("GET " + path + " failed");
  }
  std::sort(ms.begin(), ms.end());
  // With 400 sorted samples p50 is index 200, p99 is index 396 with three samples above it, and
  // max is index 399.
  return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back()};
}

// One update stream: counts events until agent_done, keeps their types in order.
struct Stream {
  std::vector<std::string> events;
  // done also becomes true when the request ends without agent_done, so it only means that nothing
  // more will come. Whether the run was complete is judged from events.
  bool connected = false, done = false;
};

// A line of /proc/<pid>/status, e.g. "VmRSS" in kB or "Threads".
long procStatus(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  // Cutting off the key and its colon leaves blanks, a number and perhaps a unit. stol skips the
  // blanks and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  // Reached when the key is missing, and also when the process is gone and the file could not be
  // opened.
  return -1;
}

// expected counts the events of one stream, while delivered is the sum over all streams; compare
// them only after multiplying expected by streams.
struct StreamFigure {
  int streams = 0, connected = 0, complete = 0;
  size_t expected = 0, delivered = 0;
  double connectMs = 0, runMs = 0;
  long rssKb = 0, threads = 0;
};

// Opens `count` streams on the topic, asks one question, and waits until every stream has its
// agent_done (or 60 s pass).
StreamFigure followOneRun(const kestrane::devservice::testing::ChildService& child,
                          const httplib::Headers& auth, int64_t topic, int count) {
  // Guards every element of streams, which the reader threads write and this thread polls through
  // changed.
  std::mutex mutex;
  std::condition_variable changed;
  // Sized once, before any thread starts, so the elements never move while readers write to them.
  std::vector<Stream> streams(count);
  std::vector<std::unique_ptr<httplib::Client>> clients;
  std::vector<std::thread> readers;
  const std::string path = "/api/topics/" + std::to_string(topic) + "/updates";
  auto connectStart = Clock::now();
  for (int i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", child.port()));
    // A stream can stay silent until the run starts, so the timeout has to outlast the connecting
    // of all the others.
    clients.back()->set_read_timeout(300, 0);
    readers.emplace_back([&, i] {
      std::string buffer;
      clients[i]->Get(
          path, auth,
          [&](const httplib::Response& res) {
            std::lock_guard lock(mutex);
            streams[i].connected = res.status == 200;
            changed.notify_all();
            // Returning false makes httplib drop the request, so a refused stream goes straight to
            // the end of its thread.
            return res.status == 200;
          },
          [&](const char* data, size_t length) {
            // Network chunks do not line up with events. The buffer belongs to this thread alone
            // and keeps an unfinished tail for the next call: after "data: {..}\n\nda" one block
            // is taken and "da" stays.
            buffer.append(data, length);
            std::lock_guard lock(mutex);
            size_t end;
            while ((end = buffer.find("\n\n")) != std::string::npos) {
              std::string block = buffer.substr(0, end);
              buffer.erase(0, end + 2);
              if (!block.starts_with("data: ")) continue;
              // Exceptions are off, so malformed JSON gives a non-object. It is recorded as "?"
              // and still takes its place in the sequence.
              auto event = nlohmann::json::parse(block.substr(6), nullptr, false);
              std::string type = event.is_object() ? event.value("type", "?") : "?";
              streams[i].events.push_back(type);
              if (type == "agent_done") streams[i].done = true;
            }
            changed.notify_all();
            // False after agent_done ends the request from this side; otherwise Get would go on
            // waiting on the open stream.
            return !streams[i].done;
          });
      // Runs however Get ended, so a failed stream cannot hold up the waits that test done.
      std::lock_guard lock(mutex);
      streams[i].done = true;
      changed.notify_all();
    });
    // Clients arrive 50 at a time.
    if ((i + 1) % 50 == 0) {
      // At i = 49 this waits for streams 0 to 49, at i = 99 for 0 to 99. Failed ones count through
      // done.
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(30), [&] {
        return std::all_of(streams.begin(), streams.begin() + i + 1,
                           [](auto& s) { return s.connected || s.done; });
      });
    }
  }
  StreamFigure figure;
  figure.streams = count;
  {
    std::unique_lock lock(mutex);
    // The run must not start before the streams are open, or late ones would miss its first
    // events. After 180 s it goes ahead anyway, and figure.connected shows the shortfall.
    changed.wait_for(lock, std::chrono::seconds(180), [&] {
      return std::all_of(streams.begin(), streams.end(), [](auto& s) { return s.connected; });
    });
  }
  figure.connectMs = std::chrono::duration<double, std::milli>(Clock::now() - connectStart).count();
  // Sampled before the question is asked, so memory and threads reflect holding the open streams,
  // not the agent run.
  figure.rssKb = procStatus(child.pid(), "VmRSS");
  figure.threads = procStatus(child.pid(), "Threads");
  // A separate client, because each stream's client is busy with its open request.
  httplib::Client asker("127.0.0.1", child.port());
  auto runStart = Clock::now();
  auto chat = asker.Post("/api/topics/" + std::to_string(topic) + "/chat", auth,
                         R"({"message": "What are the main developments?"})", "application/json");
  if (!chat || chat->status != 200) throw std::runtime_error("chat request failed");
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(60), [&] {
      return std::all_of(streams.begin(), streams.end(), [](auto& s) { return s.done; });
    });
  }
  figure.runMs = std::chrono::duration<double, std::milli>(Clock::now() - runStart).count();
  // Ends streams still open after the 60 s wait, without which join could block. Once all are
  // joined, streams is read without the lock.
  for (auto& c : clients) c->stop();
  for (auto& r : readers) r.join();

  // The longest sequence seen is the run; every stream must have exactly it.
  for (const auto& s : streams) figure.expected = std::max(figure.expected, s.events.size());
  // expected is the longest length found, so at least one stream matches and the pointer is set,
  // even if all are empty.
  const std::vector<std::string>* sequence = nullptr;
  for (const auto& s : streams)
    if (s.events.size() == figure.expected) sequence = &s.events;
  // With 12 events expected, a stream that got 11 adds 11 to delivered but nothing to complete.
  for (const auto& s : streams) {
    figure.connected += s.connected;
    figure.delivered += s.events.size();
    figure.complete += s.events == *sequence && !s.events.empty() &&
                       s.events.front() == "agent_started" && s.events.back() == "agent_done";
  }
  return figure;
}

void report(const StreamFigure& f) {
  std::printf("%d open update streams following one agent run (%zu events):\n", f.streams,
              f.expected);
  std::printf("  all connected in %.0f ms; service RSS %.1f MB, %ld threads\n", f.connectMs,
              f.rssKb / 1024.0, f.threads);
  // No stream has more than expected events, so the unsigned subtraction cannot wrap. 100 streams
  // of 12 events with 1,199 delivered print 1 lost.
  std::printf(
      "  run to the last agent_done %.0f ms; connected %d/%d, complete and in order %d/%d, "
      "events delivered %zu/%zu, lost %zu\n",
      f.runMs, f.connected, f.streams, f.complete, f.streams, f.delivered, f.expected * f.streams,
      f.expected * f.streams - f.delivered);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: devservice_bench <path to kestrane-devservice>\n";
    return 2;
  }
  // The process id keeps simultaneous runs out of each other's database.
  fs::path dir = fs::temp_directory_path() / ("devservice-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  int status = 0;
  try {
    Seeded seeded = seed(dir / "bench.sqlite3");
    kestrane::devservice::testing::ChildService child(
        argv[1], {"--db", (dir / "bench.sqlite3").string(), "--agent-step-ms", "10",
                  "--idle-stream-s", "600"});
    httplib::Headers auth = {{"Authorization", "Bearer " + seeded.token}};
    httplib::Client client("127.0.0.1", child.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);

    // Fetched once only for its size. A failure shows as 0 here and is caught by measure on the
    // same path.
    auto tree = client.Get("/api/tree", auth);
    size_t bytes = tree ? tree->body.size() : 0;
    Latency reference = measure(client, "/api/users/me", auth);
    Latency treeLatency = measure(client, "/api/tree", auth);
    // The counts in this text are literals; keep them in step with kFolders, kSubfolders and
    // kTopicsPerSubfolder.
    std::printf("GET /api/tree, 5,000 topics in 250 folders (%zu KB), %d requests:\n", bytes / 1024,
                kSamples);
    std::printf("  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", treeLatency.p50, treeLatency.p99,
                treeLatency.max);
    std::printf("  reference GET /api/users/me: p50 %.2f ms  p99 %.2f ms\n", reference.p50,
                reference.p99);
    std::printf("  ratio tree/reference: p50 %.1fx  p99 %.1fx\n", treeLatency.p50 / reference.p50,
                treeLatency.p99 / reference.p99);
    bool treeGoal = treeLatency.p99 < kGoalP99Ms;
    std::printf("  goal p99 < %.0f ms: %s\n", kGoalP99Ms, treeGoal ? "met" : "MISSED");
    // A browser asks for brotli and gzip: the answer must cost what the plain one costs.
    httplib::Headers compressing = auth;
    compressing.emplace("Accept-Encoding", "br, gzip, deflate");
    // Leaves the body compressed, so the client's own decoding is not timed. The setting stays on
    // this client, which makes no plain request afterwards.
    client.set_decompress(false);
    Latency acceptingBrotli = measure(client, "/api/tree", compressing);
    std::printf(
        "  with Accept-Encoding br, gzip: p50 %.2f ms  p99 %.2f ms  (%.1fx the plain p50)\n",
        acceptingBrotli.p50, acceptingBrotli.p99, acceptingBrotli.p50 / treeLatency.p50);
    bool encodingGoal = acceptingBrotli.p50 < 2 * treeLatency.p50;
    std::printf("  goal no slower than twice the plain answer: %s\n",
                encodingGoal ? "met" : "MISSED");

    // Streams on one topic, then one chat run that all of them follow: 100 as the reference,
    // then 1,000.
    long idleRss = procStatus(child.pid(), "VmRSS");
    StreamFigure few = followOneRun(child, auth, seeded.streamTopic, kReferenceStreams);
    report(few);
    StreamFigure many = followOneRun(child, auth, seeded.streamTopic, kStreams);
    report(many);
    // Growth is compared, not total size: idle 20,000 kB, then 25,000 and 60,000 kB gives 40,000 /
    // 5,000 = 8.0x. The max keeps the divisor at least 1 when the first run shows no growth.
    std::printf(
        "  ratio %d/%d streams: connect %.1fx, run %.2fx, RSS above idle %.1fx (idle %.1f MB)\n",
        kStreams, kReferenceStreams, many.connectMs / few.connectMs, many.runMs / few.runMs,
        double(many.rssKb - idleRss) / std::max(1L, few.rssKb - idleRss), idleRss / 1024.0);
    bool streamGoal = few.complete == few.streams && many.complete == many.streams &&
                      few.expected > 0 && many.expected > 0;
    std::printf("  goal every stream gets every event: %s\n", streamGoal ? "met" : "MISSED");
    // A latency figure above its goal is reported; a lost event is a failure.
    (void)treeGoal;
    status = streamGoal && encodingGoal ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "devservice bench: " << e.what() << "\n";
    status = 1;
  }
  // The child was declared inside the try block, so its destructor has run before its database
  // directory is removed.
  fs::remove_all(dir);
  return status;
}
