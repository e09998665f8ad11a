/*
 * Keeps the page's listeners and picks those that hear an event. listen() checks the event name
 * and the callback id before it stores anything, and hands out an id. unlisten() removes by that
 * id and the event's name together, and listenersFor() matches the name and the window label.
 */
#include "event_registry.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace kestrane {

namespace {

// The range is checked here because get<uint32_t> would wrap silently: 4294967296 would become 0.
// A number written as 1.0 is not an integer and is refused.
bool isId(const nlohmann::json& value) {
  return value.is_number_integer() && value.get<int64_t>() >= 0 &&
         value.get<int64_t>() <= UINT32_MAX;
}

}  // namespace

bool isValidEventName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

std::expected<uint32_t, std::string> EventRegistry::listen(const nlohmann::json& args) {
  if (!args.is_object()) return std::unexpected("listen: arguments must be an object");
  auto event = args.value("event", nlohmann::json());
  if (!event.is_string() || !isValidEventName(event.get<std::string>()))
    return std::unexpected("listen: `event` must be a valid event name");
  auto handler = args.value("handler", nlohmann::json());
  if (!isId(handler)) return std::unexpected("listen: `handler` must be a callback id");
  std::string label;
  if (auto target = args.value("target", nlohmann::json()); target.is_object()) {
    auto kind = target.value("kind", std::string("Any"));
    if (kind == "AnyLabel" || kind == "Window" || kind == "Webview" || kind == "WebviewWindow")
      label = target.value("label", std::string());
    else if (kind != "Any")
      return std::unexpected("listen: unknown target kind `" + kind + "`");
  }
  // Taken only once the arguments have passed, so a refusal uses up no id. clear() does not reset
  // the counter, so a late unlisten from an earlier document does not hit a new listener.
  uint32_t id = nextId_++;
  listeners_.push_back({event.get<std::string>(), id, handler.get<uint32_t>(), label});
  return id;
}

std::expected<void, std::string> EventRegistry::unlisten(const nlohmann::json& args) {
  if (!args.is_object() || !args.value("event", nlohmann::json()).is_string() ||
      !isId(args.value("eventId", nlohmann::json())))
    return std::unexpected("unlisten: `event` and `eventId` are required");
  auto event = args["event"].get<std::string>();
  auto id = args["eventId"].get<uint32_t>();
  // Removing a listener that is already gone is no error.
  std::erase_if(listeners_,
                [&](const EventListener& l) { return l.event == event && l.eventId == id; });
  return {};
}

// The result holds copies, so it stays valid when listeners come or go during delivery.
std::vector<EventListener> EventRegistry::listenersFor(const std::string& event,
                                                       const std::string& windowLabel) const {
  std::vector<EventListener> out;
  for (const auto& l : listeners_)
    if (l.event == event && (l.label.empty() || l.label == windowLabel)) out.push_back(l);
  return out;
}

}  // namespace kestrane
