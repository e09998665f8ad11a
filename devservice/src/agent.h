#pragma once
// The simulated news agent: runs queued for topics, one at a time per topic, each a fixed
// sequence of steps drawn from the corpus by the run's seed, paced by the step delay.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "corpus.h"
#include "store.h"
#include "update_hub.h"

namespace kestrane::devservice {

class SimulatedAgent {
 public:
  // A run started this often without finishing is ended at the next start instead of resumed.
  static constexpr int64_t kMaxAttempts = 2;

  SimulatedAgent(Store& store, UpdateHub& hub, const Corpus& corpus, std::chrono::milliseconds step,
                 int workers = 8);
  ~SimulatedAgent();
  SimulatedAgent(const SimulatedAgent&) = delete;
  SimulatedAgent& operator=(const SimulatedAgent&) = delete;

  void enqueue(int64_t runId, int64_t topicId);
  // Queues the runs a previous process left unfinished.
  void resumeUnfinished();
  // Runs one stored run on the calling thread, without pacing (used to seed data).
  void runNow(int64_t runId);
  // Blocks until nothing is queued or running.
  void waitIdle();
  void stop();

 private:
  void work();
  // Runs one run; a failure of any kind ends it (stored, logged, "agent_done" sent).
  void attempt(int64_t runId, int64_t topicId, bool paced);
  void execute(int64_t runId, bool paced);

  Store& store_;
  UpdateHub& hub_;
  const Corpus& corpus_;
  std::chrono::milliseconds step_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<int64_t, int64_t>> queue_;  // run, topic
  std::set<int64_t> busyTopics_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kestrane::devservice
