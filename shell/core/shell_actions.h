#pragma once
// What both platform layers do alike, decided here once: the platforms supply only the effects
// (running a script in the page, sending a key, quitting).
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event_registry.h"
#include "menu_model.h"

namespace kestrane {

// The refusals a page gets for a bridge message.
inline constexpr std::string_view kForeignOriginRefusal = "IPC is not allowed from this origin";
inline constexpr std::string_view kInvalidMessageRefusal = "invalid IPC message";

// A bridge message as the platform received it: the address of the page that sent it, and its
// text when the message was a string. Only the shell's own pages may call in (the window never
// shows another origin, and this check holds even if it did). The text to route, or the refusal.
std::expected<std::string, std::string> acceptBridgeMessage(std::string_view pageUri,
                                                            std::optional<std::string> text);

// The scripts that deliver an event to the page: one for each listener that hears it in the
// window with this label; none when the page is not the shell's own.
std::vector<std::string> eventDeliveryScripts(const EventRegistry& events, std::string_view pageUri,
                                              const std::string& windowLabel,
                                              const std::string& event,
                                              const nlohmann::json& payload);

// What activating a menu item does, for the platform to perform in this order: quit, or send
// the item's key chord to the page (the platform's predefined items: the page's own key
// handlers see it first and the web view's default follows); then start the update check or
// send the zoom request to the page.
struct MenuActivation {
  bool quit = false;
  std::string_view keyChord;  // GTK accelerator syntax; empty for none
  bool checkForUpdates = false;
  std::optional<std::string_view> zoom;  // the kZoomEvent payload
};
MenuActivation menuActivation(const MenuItemSpec& item);

// The item of the application menu with this id.
const MenuItemSpec* menuItemById(std::string_view itemId);

}  // namespace kestrane
