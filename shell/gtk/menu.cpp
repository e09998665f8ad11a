/*
 * Turns the menu specs into a GMenu tree with one GSimpleAction per item, and carries out what a
 * chosen item asks for. An activation goes through onActivate, which quits or sends a key chord to
 * the web view and then reports the item's id through the application. Update checks and zoom are
 * started from that id in handleMenuEvent, so one item's work is split between the two.
 */
#include "menu.h"

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "application.h"
#include "callback_guard.h"
#include "gobject_ptr.h"
#include "menu_model.h"
#include "shell_actions.h"
#include "updater_service.h"

namespace kestrane::gtk {
namespace {

// Sends a key chord ("<Control>a") to the web view as if typed, so that the page's own key
// handlers see it first and the web view's default follows.
void sendKeyChord(WebKitWebView* view, std::string_view chord) {
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(std::string(chord).c_str(), &keyval, &modifiers);
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  // A chord that cannot be parsed leaves keyval at 0, and a widget that is not realized has no
  // GdkWindow; in both cases nothing is sent.
  if (!keyval || !window) return;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkKeymapKey* raw = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &raw, &count);
  std::unique_ptr<GdkKeymapKey, GFreeDeleter> keys(raw);
  gtk_widget_grab_focus(widget);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    Holder<GdkEvent, gdk_event_free> held(gdk_event_new(type));
    GdkEvent* event = held.get();
    // gdk_event_free drops the event's reference to its window, so the event must be given one of
    // its own.
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers;
    event->key.keyval = keyval;
    // A keyval that no key of the current layout produces yields no entries, and the array must
    // not be read then; keycode and group fall back to 0.
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys.get()[0].keycode) : 0;
    event->key.group = count > 0 ? static_cast<guint8>(keys.get()[0].group) : 0;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_widget_event(widget, event);
  }
}

// Both pointers are borrowed: the application and the spec item must outlive the action whose
// closure holds this context.
struct ActionContext {
  Application* app;
  const MenuItemSpec* item;
};

void onActivate(GSimpleAction*, GVariant*, gpointer data) {
  auto* context = static_cast<ActionContext*>(data);
  Application& app = *context->app;
  const MenuItemSpec& item = *context->item;
  const std::string id(item.id);
  guardCallback(("menu item " + id).c_str(), [&] {
    MenuActivation activation = menuActivation(item);
    if (activation.quit) {
      app.quit();
    } else if (!activation.keyChord.empty() && app.webView()) {
      sendKeyChord(app.webView(), activation.keyChord);
    }
    // The id is reported for every kind of item, also after quit() or a key chord.
    app.menuEvent(id);
  });
}

}  // namespace

std::expected<GObjectPtr<GMenuModel>, std::string> buildApplicationMenu(Application& app) {
  GtkApplication* gtkApp = app.gtkApplication();
  if (!gtkApp) return std::unexpected("the application menu needs a GtkApplication");
  GObjectPtr<GMenu> menubar(g_menu_new());
  for (const SubmenuSpec& submenu : applicationMenu()) {
    GObjectPtr<GMenu> items(g_menu_new());
    for (const auto& section : submenu.sections) {
      GObjectPtr<GMenu> sectionMenu(g_menu_new());
      for (const MenuItemSpec& item : section) {
        const std::string id(item.id);
        const std::string actionName = menuActionName(id);
        GObjectPtr<GSimpleAction> action(g_simple_action_new(actionName.c_str(), nullptr));
        if (!action) return std::unexpected("failed to create the menu item " + id);
        // The closure owns the context and deletes it when the handler is disconnected or the
        // action is finalized.
        g_signal_connect_data(
            action.get(), "activate", G_CALLBACK(onActivate), new ActionContext{&app, &item},
            [](gpointer data, GClosure*) { delete static_cast<ActionContext*>(data); },
            GConnectFlags{});
        g_action_map_add_action(G_ACTION_MAP(gtkApp), G_ACTION(action.get()));
        // GtkApplication exposes its actions under the "app" prefix: an action named "x" is added
        // as "x" but named "app.x" by the menu entry.
        std::string detailed = "app." + actionName;
        // The shortcut is shown, never installed as an accelerator: the key goes to the page.
        GObjectPtr<GMenuItem> entry(
            g_menu_item_new(mnemonicLabel(item.label).c_str(), detailed.c_str()));
        if (!item.accelerator.empty())
          g_menu_item_set_attribute(entry.get(), "accel", "s",
                                    std::string(item.accelerator).c_str());
        g_menu_append_item(sectionMenu.get(), entry.get());
      }
      g_menu_append_section(items.get(), nullptr, G_MENU_MODEL(sectionMenu.get()));
    }
    g_menu_append_submenu(menubar.get(), mnemonicLabel(submenu.label).c_str(),
                          G_MENU_MODEL(items.get()));
  }
  // The menu bar's single reference passes to the returned pointer, so no count changes here.
  return GObjectPtr<GMenuModel>(G_MENU_MODEL(menubar.release()));
}

void handleMenuEvent(Application& app, std::string_view itemId) {
  // Quitting and the predefined items' keys are done by their actions (onActivate).
  const MenuItemSpec* item = menuItemById(itemId);
  // An id without a spec is ignored.
  if (!item) return;
  MenuActivation activation = menuActivation(*item);
  if (activation.checkForUpdates) app.updater().startCheck(app);
  if (activation.zoom) app.emit(std::string(kZoomEvent), std::string(*activation.zoom));
}

}  // namespace kestrane::gtk
