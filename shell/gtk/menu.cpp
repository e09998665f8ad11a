#include "menu.h"

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "application.h"
#include "gobject_ptr.h"
#include "menu_model.h"
#include "update_flow.h"

namespace kestrane::gtk {
namespace {

const char* editingCommand(MenuRole role) {
  switch (role) {
    case MenuRole::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case MenuRole::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case MenuRole::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case MenuRole::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case MenuRole::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case MenuRole::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case MenuRole::Custom:
    case MenuRole::Quit: break;
  }
  return nullptr;
}

struct ActionContext {
  Application* app;
  const MenuItemSpec* item;
};

void onActivate(GSimpleAction*, GVariant*, gpointer data) {
  auto* context = static_cast<ActionContext*>(data);
  Application& app = *context->app;
  const MenuItemSpec& item = *context->item;
  const std::string id(item.id);
  try {
    if (item.role == MenuRole::Quit) {
      app.quit();
    } else if (const char* command = editingCommand(item.role); command && app.webView()) {
      webkit_web_view_execute_editing_command(app.webView(), command);
    }
    app.menuEvent(id);
  } catch (const std::exception& e) {
    g_warning("menu item %s failed: %s", id.c_str(), e.what());
  }
}

}  // namespace

std::expected<GMenuModel*, std::string> buildApplicationMenu(Application& app) {
  GtkApplication* gtkApp = app.gtkApplication();
  if (!gtkApp) return std::unexpected("the application menu needs a GtkApplication");
  GObjectPtr<GMenu> menubar(g_menu_new());
  for (const SubmenuSpec& submenu : applicationMenu()) {
    GObjectPtr<GMenu> items(g_menu_new());
    for (const auto& section : submenu.sections) {
      GObjectPtr<GMenu> sectionMenu(g_menu_new());
      for (const MenuItemSpec& item : section) {
        const std::string id(item.id);
        GObjectPtr<GSimpleAction> action(g_simple_action_new(id.c_str(), nullptr));
        if (!action) return std::unexpected("failed to create the menu item " + id);
        g_signal_connect_data(
            action.get(), "activate", G_CALLBACK(onActivate), new ActionContext{&app, &item},
            [](gpointer data, GClosure*) { delete static_cast<ActionContext*>(data); },
            GConnectFlags{});
        g_action_map_add_action(G_ACTION_MAP(gtkApp), G_ACTION(action.get()));
        std::string detailed = "app." + id;
        const std::string accelerator(item.accelerator);
        const char* accels[] = {accelerator.empty() ? nullptr : accelerator.c_str(), nullptr};
        gtk_application_set_accels_for_action(gtkApp, detailed.c_str(), accels);
        g_menu_append(sectionMenu.get(), mnemonicLabel(item.label).c_str(), detailed.c_str());
      }
      g_menu_append_section(items.get(), nullptr, G_MENU_MODEL(sectionMenu.get()));
    }
    g_menu_append_submenu(menubar.get(), std::string(submenu.label).c_str(), G_MENU_MODEL(items.get()));
  }
  return G_MENU_MODEL(menubar.release());
}

void handleMenuEvent(Application& app, std::string_view itemId) {
  // The predefined items are handled by their actions; only this item starts a flow.
  if (startsUpdateCheck(itemId)) startUpdateCheck(app);
}

}  // namespace kestrane::gtk
