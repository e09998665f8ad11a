// Benchmark of kestrane-devservice on 127.0.0.1: GET /api/tree for a user with 5,000 topics,
// against GET /api/users/me as the reference measured in the same run; then 100 update
// streams following one agent run, each of which must receive every event.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "child_service.h"
#include "store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kestrane::devservice::Database;
using kestrane::devservice::Store;

namespace {

constexpr int kFolders = 50, kSubfolders = 4, kTopicsPerSubfolder = 25;  // 5,000 topics
constexpr int kSamples = 400;
constexpr int kStreams = 100;
constexpr double kGoalP99Ms = 20.0;

struct Seeded {
  std::string token;
  int64_t streamTopic = 0;
};

Seeded seed(const fs::path& db) {
  Store store(db.string());
  auto user = store.addUser("Bench User", "bench@example.com", 0);
  if (!user) throw std::runtime_error(user.error().detail);
  int64_t topic = store.batch([&](Database& d) {
    auto insert = d.prepare(
        "INSERT INTO topics (user_id, parent_id, position, name, icon, created_at) "
        "VALUES (?, ?, ?, ?, ?, 0)");
    auto add = [&](std::optional<int64_t> parent, int position, const std::string& name,
                   const char* icon) {
      insert.bindAll(user->id, parent, position, name, icon);
      insert.run();
      insert.reset();
      return d.lastInsertId();
    };
    int64_t last = 0;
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
    return last;
  });
  return Seeded{store.createSession(user->id, 0), topic};
}

struct Latency {
  double p50, p99, max;
};

Latency measure(httplib::Client& client, const std::string& path, const httplib::Headers& auth) {
  for (int i = 0; i < 20; ++i) client.Get(path, auth);
  std::vector<double> ms;
  for (int i = 0; i < kSamples; ++i) {
    auto start = Clock::now();
    auto res = client.Get(path, auth);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!res || res->status != 200) throw std::runtime_error("GET " + path + " failed");
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back()};
}

// One update stream: counts events until agent_done, keeps their types in order.
struct Stream {
  std::vector<std::string> events;
  bool connected = false, done = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: devservice_bench <path to kestrane-devservice>\n";
    return 2;
  }
  fs::path dir = fs::temp_directory_path() / ("devservice-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  int status = 0;
  try {
    Seeded seeded = seed(dir / "bench.sqlite3");
    kestrane::devservice::testing::ChildService child(
        argv[1], {"--db", (dir / "bench.sqlite3").string(), "--agent-step-ms", "10",
                  "--idle-stream-s", "30"});
    httplib::Headers auth = {{"Authorization", "Bearer " + seeded.token}};
    httplib::Client client("127.0.0.1", child.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);

    auto tree = client.Get("/api/tree", auth);
    size_t bytes = tree ? tree->body.size() : 0;
    Latency reference = measure(client, "/api/users/me", auth);
    Latency treeLatency = measure(client, "/api/tree", auth);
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

    // 100 streams on one topic, then one chat run that all of them follow.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Stream> streams(kStreams);
    std::vector<std::unique_ptr<httplib::Client>> clients;
    std::vector<std::thread> readers;
    const std::string path = "/api/topics/" + std::to_string(seeded.streamTopic) + "/updates";
    for (int i = 0; i < kStreams; ++i) {
      clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", child.port()));
      clients.back()->set_read_timeout(30, 0);
      readers.emplace_back([&, i] {
        std::string buffer;
        clients[i]->Get(
            path, auth,
            [&](const httplib::Response& res) {
              std::lock_guard lock(mutex);
              streams[i].connected = res.status == 200;
              changed.notify_all();
              return res.status == 200;
            },
            [&](const char* data, size_t length) {
              buffer.append(data, length);
              std::lock_guard lock(mutex);
              size_t end;
              while ((end = buffer.find("\n\n")) != std::string::npos) {
                std::string block = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                if (!block.starts_with("data: ")) continue;
                auto event = nlohmann::json::parse(block.substr(6), nullptr, false);
                std::string type = event.is_object() ? event.value("type", "?") : "?";
                streams[i].events.push_back(type);
                if (type == "agent_done") streams[i].done = true;
              }
              changed.notify_all();
              return !streams[i].done;
            });
        std::lock_guard lock(mutex);
        streams[i].done = true;
        changed.notify_all();
      });
    }
    {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(20), [&] {
        return std::all_of(streams.begin(), streams.end(), [](auto& s) { return s.connected; });
      });
    }
    auto runStart = Clock::now();
    auto chat =
        client.Post("/api/topics/" + std::to_string(seeded.streamTopic) + "/chat", auth,
                    R"({"message": "What are the main developments?"})", "application/json");
    if (!chat || chat->status != 200) throw std::runtime_error("chat request failed");
    {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(30), [&] {
        return std::all_of(streams.begin(), streams.end(), [](auto& s) { return s.done; });
      });
    }
    double runMs = std::chrono::duration<double, std::milli>(Clock::now() - runStart).count();
    for (auto& c : clients) c->stop();
    for (auto& r : readers) r.join();

    // The longest sequence seen is the run; every stream must have exactly it.
    size_t expected = 0;
    for (const auto& s : streams) expected = std::max(expected, s.events.size());
    const std::vector<std::string>* reference_sequence = nullptr;
    for (const auto& s : streams)
      if (s.events.size() == expected) reference_sequence = &s.events;
    int connected = 0, complete = 0;
    size_t delivered = 0;
    for (const auto& s : streams) {
      connected += s.connected;
      delivered += s.events.size();
      complete += s.events == *reference_sequence && !s.events.empty() &&
                  s.events.front() == "agent_started" && s.events.back() == "agent_done";
    }
    std::printf("%d concurrent update streams following one agent run (%zu events, %.0f ms):\n",
                kStreams, expected, runMs);
    std::printf(
        "  connected %d/%d, complete and in order %d/%d, events delivered %zu/%zu, lost %zu\n",
        connected, kStreams, complete, kStreams, delivered, expected * kStreams,
        expected * kStreams - delivered);
    bool streamGoal = complete == kStreams && expected > 0;
    std::printf("  goal every stream gets every event: %s\n", streamGoal ? "met" : "MISSED");
    // A latency figure above its goal is reported; a lost event is a failure.
    (void)treeGoal;
    status = streamGoal ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "devservice bench: " << e.what() << "\n";
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
