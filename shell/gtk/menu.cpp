#include "menu.h"

#include <webkit2/webkit2.h>

#include <array>
#include <string>
#include <vector>

#include "application.h"
#include "gobject_ptr.h"
#include "update_flow.h"

namespace kestrane::gtk {
namespace {

// What an item does besides reporting its event.
enum class ItemAction { CheckUpdate, Quit, Editing };

struct MenuItem {
  const char* id;           // the event's item id and the action's name
  const char* label;        // "&" marks the access key
  const char* accelerator;  // GTK accelerator, or nullptr
  ItemAction action;
  const char* editingCommand = nullptr;
};

struct Submenu {
  const char* label;
  // Sections are separated by a separator.
  std::vector<std::vector<MenuItem>> sections;
};

const std::array<Submenu, 2>& menuTable() {
  static const std::array<Submenu, 2> table = {{
      {"App",
       {{{"check_update", "Check for Updates", nullptr, ItemAction::CheckUpdate}},
        {{"quit", "&Exit", nullptr, ItemAction::Quit}}}},
      {"Edit",
       {{{"undo", "Undo", "<Control>z", ItemAction::Editing, WEBKIT_EDITING_COMMAND_UNDO},
         {"redo", "Redo", "<Control>y", ItemAction::Editing, WEBKIT_EDITING_COMMAND_REDO}},
        {{"cut", "Cu&t", "<Control>x", ItemAction::Editing, WEBKIT_EDITING_COMMAND_CUT},
         {"copy", "&Copy", "<Control>c", ItemAction::Editing, WEBKIT_EDITING_COMMAND_COPY},
         {"paste", "&Paste", "<Control>v", ItemAction::Editing, WEBKIT_EDITING_COMMAND_PASTE},
         {"select_all", "Select &All", "<Control>a", ItemAction::Editing,
          WEBKIT_EDITING_COMMAND_SELECT_ALL}}}},
  }};
  return table;
}

// "&" marks the access key; GTK marks it with "_", and a literal "_" is doubled.
std::string mnemonicLabel(const char* label) {
  std::string out;
  for (const char* p = label; *p; ++p) {
    if (*p == '&' && p[1] == '&') {
      out += '&';
      ++p;
    } else if (*p == '&') {
      out += '_';
    } else if (*p == '_') {
      out += "__";
    } else {
      out += *p;
    }
  }
  return out;
}

struct ActionContext {
  Application* app;
  const MenuItem* item;
};

void onActivate(GSimpleAction*, GVariant*, gpointer data) {
  auto* context = static_cast<ActionContext*>(data);
  Application& app = *context->app;
  const MenuItem& item = *context->item;
  try {
    switch (item.action) {
      case ItemAction::CheckUpdate:
        break;
      case ItemAction::Quit:
        app.quit();
        break;
      case ItemAction::Editing:
        if (app.webView())
          webkit_web_view_execute_editing_command(app.webView(), item.editingCommand);
        break;
    }
    app.menuEvent(item.id);
  } catch (const std::exception& e) {
    g_warning("menu item %s failed: %s", item.id, e.what());
  }
}

}  // namespace

std::expected<GMenuModel*, std::string> buildApplicationMenu(Application& app) {
  GtkApplication* gtkApp = app.gtkApplication();
  if (!gtkApp) return std::unexpected("the application menu needs a GtkApplication");
  GObjectPtr<GMenu> menubar(g_menu_new());
  for (const Submenu& submenu : menuTable()) {
    GObjectPtr<GMenu> items(g_menu_new());
    for (const auto& section : submenu.sections) {
      GObjectPtr<GMenu> sectionMenu(g_menu_new());
      for (const MenuItem& item : section) {
        GObjectPtr<GSimpleAction> action(g_simple_action_new(item.id, nullptr));
        if (!action)
          return std::unexpected(std::string("failed to create the menu item ") + item.id);
        g_signal_connect_data(
            action.get(), "activate", G_CALLBACK(onActivate), new ActionContext{&app, &item},
            [](gpointer data, GClosure*) { delete static_cast<ActionContext*>(data); },
            GConnectFlags{});
        g_action_map_add_action(G_ACTION_MAP(gtkApp), G_ACTION(action.get()));
        std::string detailed = std::string("app.") + item.id;
        const char* accels[] = {item.accelerator, nullptr};
        gtk_application_set_accels_for_action(gtkApp, detailed.c_str(), accels);
        g_menu_append(sectionMenu.get(), mnemonicLabel(item.label).c_str(), detailed.c_str());
      }
      g_menu_append_section(items.get(), nullptr, G_MENU_MODEL(sectionMenu.get()));
    }
    g_menu_append_submenu(menubar.get(), submenu.label, G_MENU_MODEL(items.get()));
  }
  return G_MENU_MODEL(menubar.release());
}

void handleMenuEvent(Application& app, std::string_view itemId) {
  // The predefined items are handled by their actions; only this item starts a flow.
  if (itemId == "check_update") startUpdateCheck(app);
}

}  // namespace kestrane::gtk
