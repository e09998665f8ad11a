#pragma once
// The consent forms' one-time tokens.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "secrets.h"

namespace kestrane::devservice {

inline constexpr int64_t kFormTokenLifetimeSeconds = 30 * 60;
inline constexpr size_t kMaxFormTokens = 2000;

// Tokens of the consent forms handed out, each good for one POST within its lifetime; kept as
// hashes, the oldest forgotten first when too many are open.
class FormTokens {
 public:
  std::string issue(int64_t now) {
    std::string token = randomSecret();
    std::lock_guard lock(mutex_);
    while (open_.size() >= kMaxFormTokens || (!open_.empty() && open_.front().second < now)) {
      live_.erase(open_.front().first);
      open_.pop_front();
    }
    std::string hash = hashSecret(token);
    open_.emplace_back(hash, now + kFormTokenLifetimeSeconds);
    live_.insert(hash);
    return token;
  }
  bool take(const std::string& token, int64_t now) {
    if (token.empty()) return false;
    std::string hash = hashSecret(token);
    std::lock_guard lock(mutex_);
    auto it = std::find_if(open_.begin(), open_.end(), [&](auto& e) { return e.first == hash; });
    if (it == open_.end() || !live_.erase(hash)) return false;
    bool fresh = it->second >= now;
    open_.erase(it);
    return fresh;
  }

 private:
  std::mutex mutex_;
  std::deque<std::pair<std::string, int64_t>> open_;  // hash, expiry; oldest first
  std::set<std::string> live_;
};

}  // namespace kestrane::devservice
