#pragma once
// Rescans: at a fixed interval every topic gets a few more feed items (corpus articles as
// follow-ups, each with its own title and address), so that clients can watch news arrive.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "corpus.h"
#include "store.h"
#include "update_hub.h"

namespace kestrane::devservice {

class Rescans {
 public:
  static constexpr int kItemsPerRound = 2;

  // Starts the timer thread; the first round runs one interval after the start.
  Rescans(Store& store, UpdateHub& hub, const Corpus& corpus, std::chrono::seconds interval);
  ~Rescans();
  Rescans(const Rescans&) = delete;
  Rescans& operator=(const Rescans&) = delete;

  // One round over every topic (not folders); the number of topics that got items.
  int runRound(int64_t now);
  void stop();

 private:
  Store& store_;
  UpdateHub& hub_;
  const Corpus& corpus_;
  std::chrono::seconds interval_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kestrane::devservice
