/*
 * Turns bridge messages, events and menu items into plain values for the platform to act on: text
 * or a refusal, script strings, a MenuActivation. No state is kept here. The two functions that
 * deal with a page test its address with isAppOrigin before anything else.
 */
#include "shell_actions.h"

#include <nlohmann/json.hpp>

#include "navigation.h"

namespace kestrane {

std::expected<std::string, std::string> acceptBridgeMessage(std::string_view pageUri,
                                                            std::optional<std::string> text) {
  if (!isAppOrigin(pageUri)) return std::unexpected(std::string(kForeignOriginRefusal));
  // Tested after the origin, so a foreign page learns only that its origin is refused, whatever it
  // sent.
  if (!text) return std::unexpected(std::string(kInvalidMessageRefusal));
  return std::move(*text);
}

std::vector<std::string> eventDeliveryScripts(const EventRegistry& events, std::string_view pageUri,
                                              const std::string& windowLabel,
                                              const std::string& event,
                                              const nlohmann::json& payload) {
  std::vector<std::string> scripts;
  if (!isAppOrigin(pageUri)) return scripts;
  for (const auto& listener : events.listenersFor(event, windowLabel)) {
    nlohmann::json message = {{"event", event}, {"id", listener.eventId}, {"payload", payload}};
    // JSON is a JavaScript expression; text that is not UTF-8 is replaced, never passed on.
    scripts.push_back(
        "window.__KESTRANE_INTERNALS__&&window.__KESTRANE_INTERNALS__.dispatchEvent(" +
        message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")");
  }
  return scripts;
}

MenuActivation menuActivation(const MenuItemSpec& item) {
  MenuActivation activation;
  if (item.role == MenuRole::Quit)
    activation.quit = true;
  else if (item.role != MenuRole::Custom)
    activation.keyChord = item.accelerator;
  // Read from the id whatever the role is; a Custom item has neither quit nor a key chord, so its
  // effect can come only from here.
  activation.checkForUpdates = startsUpdateCheck(item.id);
  activation.zoom = zoomRequestOf(item.id);
  return activation;
}

const MenuItemSpec* menuItemById(std::string_view itemId) {
  // The loops bind by reference because the address of the item itself is returned; the address of
  // a copy would dangle.
  for (const SubmenuSpec& submenu : applicationMenu())
    for (const auto& section : submenu.sections)
      for (const MenuItemSpec& item : section)
        if (item.id == itemId) return &item;
  return nullptr;
}

}  // namespace kestrane
