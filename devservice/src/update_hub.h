#pragma once
// Fans the events of each topic's agent runs out to every open update stream of that topic.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace kestrane::devservice {

class UpdateHub {
 public:
  struct Subscription {
    int64_t topicId;
    std::deque<std::string> queue;  // compact JSON texts, oldest first
    std::condition_variable ready;
  };
  using SubscriptionPtr = std::shared_ptr<Subscription>;

  // A stream that joins while a run is under way starts with that run's "agent_started".
  SubscriptionPtr subscribe(int64_t topicId);
  void unsubscribe(const SubscriptionPtr& subscription);

  // Delivers one event to every stream of the topic, in order.
  void publish(int64_t topicId, const nlohmann::ordered_json& event);

  enum class Wait { Events, Timeout, Stopped };
  // Moves the waiting events into `out`, or waits for some until `deadline`.
  Wait next(Subscription& subscription, std::chrono::steady_clock::time_point deadline,
            std::vector<std::string>& out);

  // Called with every event as it is published, before any stream gets it (tests look at what
  // is stored at that moment). Set it before events flow.
  using Observer = std::function<void(int64_t topicId, const nlohmann::ordered_json& event)>;
  void setObserver(Observer observer) { observer_ = std::move(observer); }

  // Wakes every waiting stream; they end.
  void shutdown();
  size_t streamCount(int64_t topicId);
  size_t openStreams();

 private:
  std::mutex mutex_;
  Observer observer_;
  bool stopped_ = false;
  std::map<int64_t, std::set<SubscriptionPtr>> streams_;
  std::map<int64_t, std::string> activeTask_;  // topic -> task_id of the run under way
};

}  // namespace kestrane::devservice
