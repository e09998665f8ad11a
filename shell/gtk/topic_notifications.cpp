#include "topic_notifications.h"

#include <string>

#include "application.h"
#include "callback_guard.h"
#include "gobject_ptr.h"

namespace kestrane::gtk {

namespace {

constexpr const char* kOpenTopicAction = "open-topic";

void openTopic(Application& app, GVariant* parameter) {
  if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
  std::string id = g_variant_get_string(parameter, nullptr);
  // The action is reachable over the session bus too: only a topic id goes on to the page.
  if (!isTopicId(id)) {
    g_message("ignored a notification activation without a topic id");
    return;
  }
  if (GtkWindow* window = app.mainWindow()) gtk_window_present(window);
  app.emit(kNotificationActivatedEvent, {{"topicId", id}});
}

// GLib hands a notification to org.gtk.Notifications when that server runs (GNOME), which shows
// the body as text, else to org.freedesktop.Notifications, whose servers may read it as markup.
bool bodyIsReadAsMarkup(GApplication* app) {
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  if (!bus) return true;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.gtk.Notifications"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr, nullptr);
  if (!reply) return true;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return !owned;
}

}  // namespace

void registerOpenTopicAction(Application& app) {
  GObjectPtr<GSimpleAction> action(g_simple_action_new(kOpenTopicAction, G_VARIANT_TYPE_STRING));
  g_signal_connect(action.get(), "activate",
                   G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer self) {
                     guardCallback("opening a notification's topic",
                                   [&] { openTopic(*static_cast<Application*>(self), parameter); });
                   }),
                   &app);
  g_action_map_add_action(G_ACTION_MAP(app.gtkApplication()), G_ACTION(action.get()));
}

void showTopicNotification(Application& app, const TopicNotification& note) {
  GApplication* application = G_APPLICATION(app.gtkApplication());
  GObjectPtr<GNotification> notification(g_notification_new(note.title.c_str()));
  // The body is shown as written: escaped for a server that would read it as markup.
  if (bodyIsReadAsMarkup(application)) {
    GCharPtr body(g_markup_escape_text(note.body.c_str(), -1));
    g_notification_set_body(notification.get(), body.get());
  } else {
    g_notification_set_body(notification.get(), note.body.c_str());
  }
  std::string action = std::string("app.") + kOpenTopicAction;
  g_notification_set_default_action_and_target(notification.get(), action.c_str(), "s",
                                               note.topicId.c_str());
  // One notification per topic: a newer one replaces the last.
  std::string id = "topic-" + note.topicId;
  g_application_send_notification(application, id.c_str(), notification.get());
}

}  // namespace kestrane::gtk
