#pragma once
// The page's event listeners: which callback of the page hears which event.
#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kestrane {

struct EventListener {
  std::string event;
  uint32_t eventId;
  uint32_t handler;   // the page's callback id
  std::string label;  // target window label; empty for any
};

class EventRegistry {
 public:
  // Arguments as the page sends them to "plugin:event|listen": event, target, handler.
  std::expected<uint32_t, std::string> listen(const nlohmann::json& args);
  // Arguments of "plugin:event|unlisten": event, eventId.
  std::expected<void, std::string> unlisten(const nlohmann::json& args);
  // Listeners that hear the event in the window with this label.
  std::vector<EventListener> listenersFor(const std::string& event,
                                          const std::string& windowLabel) const;
  // A new document starts with no listeners.
  void clear() { listeners_.clear(); }

 private:
  std::vector<EventListener> listeners_;
  uint32_t nextId_ = 1;
};

// Event names are non-empty and made of letters, digits, "-", "/", ":" and "_".
bool isValidEventName(const std::string& name);

}  // namespace kestrane
