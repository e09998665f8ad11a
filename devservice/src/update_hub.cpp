/*
 * Keeps a queue for each open stream and copies every published event of a topic into the queues
 * of its streams. A stream calls subscribe, then next repeatedly, then unsubscribe. One mutex
 * guards the queues, both maps and the stop flag, while each subscription has its own condition
 * variable.
 */
#include "update_hub.h"

namespace kestrane::devservice {

UpdateHub::SubscriptionPtr UpdateHub::subscribe(int64_t topicId) {
  auto subscription = std::make_shared<Subscription>();
  subscription->topicId = topicId;
  // The running task is looked up and the stream added under one lock, so a run's start reaches
  // the stream either from here or through publish, not both.
  std::lock_guard lock(mutex_);
  if (auto it = activeTask_.find(topicId); it != activeTask_.end()) {
    // The stream learns that a run is under way. Without a task id it is no step of the run:
    // the topic's stored log already holds the run's own agent_started line.
    nlohmann::ordered_json started = {{"type", "agent_started"}};
    subscription->queue.push_back(started.dump());
  }
  streams_[topicId].insert(subscription);
  return subscription;
}

void UpdateHub::unsubscribe(const SubscriptionPtr& subscription) {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(subscription->topicId);
  if (it == streams_.end()) return;
  it->second.erase(subscription);
  // Dropping empty sets keeps the map from growing with topics nobody watches any more.
  if (it->second.empty()) streams_.erase(it);
}

void UpdateHub::publish(int64_t topicId, const nlohmann::ordered_json& event) {
  // Runs before the lock is taken, so an observer may call the hub's own methods without deadlock.
  if (observer_) observer_(topicId, event);
  std::string text = event.dump();
  std::string type = event.value("type", "");
  std::lock_guard lock(mutex_);
  // Noted before the early return below, so a run that starts with no stream open is still known
  // to later subscribers.
  if (type == "agent_started")
    activeTask_[topicId] = event.value("task_id", "");
  else if (type == "agent_done")
    activeTask_.erase(topicId);
  auto it = streams_.find(topicId);
  if (it == streams_.end()) return;
  for (const auto& subscription : it->second) {
    subscription->queue.push_back(text);
    subscription->ready.notify_one();
  }
}

UpdateHub::Wait UpdateHub::next(Subscription& subscription,
                                std::chrono::steady_clock::time_point deadline,
                                std::vector<std::string>& out) {
  std::unique_lock lock(mutex_);
  subscription.ready.wait_until(lock, deadline,
                                [&] { return stopped_ || !subscription.queue.empty(); });
  // Checked before the stop flag: events queued before a shutdown are handed out first, and the
  // next call answers Stopped.
  if (!subscription.queue.empty()) {
    out.assign(std::make_move_iterator(subscription.queue.begin()),
               std::make_move_iterator(subscription.queue.end()));
    subscription.queue.clear();
    return Wait::Events;
  }
  return stopped_ ? Wait::Stopped : Wait::Timeout;
}

void UpdateHub::shutdown() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  for (auto& [topic, subscriptions] : streams_)
    for (const auto& subscription : subscriptions) subscription->ready.notify_all();
}

size_t UpdateHub::openStreams() {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const auto& [topic, subscriptions] : streams_) count += subscriptions.size();
  return count;
}

size_t UpdateHub::streamCount(int64_t topicId) {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(topicId);
  return it == streams_.end() ? 0 : it->second.size();
}

}  // namespace kestrane::devservice
