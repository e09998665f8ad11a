#include "menu.h"

#include "application.h"

namespace kestrane::gtk {

std::expected<GMenuModel*, std::string> buildApplicationMenu(Application&) {
  return G_MENU_MODEL(g_menu_new());
}

void handleMenuEvent(Application&, std::string_view) {}

}  // namespace kestrane::gtk
