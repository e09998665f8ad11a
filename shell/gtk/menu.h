#pragma once
// The application menu, shown as the window's menu bar, and its event handler.
#include <gio/gio.h>

#include <expected>
#include <string>
#include <string_view>

#include "gobject_ptr.h"

namespace kestrane::gtk {

class Application;

// Called once while the application is built, before the window exists; an error makes
// start-up fail.
std::expected<GObjectPtr<GMenuModel>, std::string> buildApplicationMenu(Application& app);

// Receives every menu event with the chosen item's id.
void handleMenuEvent(Application& app, std::string_view itemId);

}  // namespace kestrane::gtk
