#include "topic_notifications.h"

#include <string>
#include <vector>

#include "application.h"
#include "callback_guard.h"
#include "gobject_ptr.h"
#include "notification_body.h"

namespace kestrane::gtk {

namespace {

constexpr const char* kOpenTopicAction = "open-topic";

void openTopic(Application& app, GVariant* parameter) {
  if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
  std::string opens = g_variant_get_string(parameter, nullptr);
  // The action is reachable over the session bus too: only a topic id or Today goes on to the page.
  if (!isNotificationTarget(opens)) {
    g_message("ignored a notification activation without a topic id");
    return;
  }
  if (GtkWindow* window = app.mainWindow()) gtk_window_present(window);
  app.emit(kNotificationActivatedEvent, activationPayload(opens));
}

// GLib hands a notification to org.gtk.Notifications when that server runs (GNOME), which shows
// the body as text, else to org.freedesktop.Notifications, whose servers may read it as markup.
// GLib chooses once, on the first notification; this asks the bus once too, without waiting for
// its answer: notifications offered before it wait (the core lets only a few through).
struct BodyFormat {
  enum class State { Unknown, Asking, Known };
  State state = State::Unknown;
  bool markup = true;
  std::vector<TopicNotification> waiting;
};

BodyFormat& bodyFormat() {
  static BodyFormat format;
  return format;
}

void send(Application& app, const TopicNotification& note, bool bodyIsMarkup) {
  GObjectPtr<GNotification> notification(g_notification_new(note.title.c_str()));
  g_notification_set_body(notification.get(), notificationBody(note.body, bodyIsMarkup).c_str());
  std::string action = std::string("app.") + kOpenTopicAction;
  g_notification_set_default_action_and_target(notification.get(), action.c_str(), "s",
                                               note.opens.c_str());
  // One notification per topic, and one summary: a newer one replaces the last.
  std::string id = note.summary ? std::string("topic-summary") : "topic-" + note.opens;
  g_application_send_notification(G_APPLICATION(app.gtkApplication()), id.c_str(),
                                  notification.get());
}

void answered(Application& app, GVariant* reply) {
  auto& format = bodyFormat();
  format.state = BodyFormat::State::Known;
  if (reply) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    format.markup = !owned;
  }
  auto waiting = std::move(format.waiting);
  format.waiting.clear();
  for (const auto& note : waiting) send(app, note, format.markup);
}

void askBodyFormat(Application& app) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app.gtkApplication()));
  if (!bus) return answered(app, nullptr);
  bodyFormat().state = BodyFormat::State::Asking;
  g_dbus_connection_call(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.gtk.Notifications"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer self) {
        GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        guardCallback("sending notifications",
                      [&] { answered(*static_cast<Application*>(self), reply.get()); });
      },
      &app);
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
  auto& format = bodyFormat();
  if (format.state == BodyFormat::State::Known) return send(app, note, format.markup);
  format.waiting.push_back(note);
  if (format.state == BodyFormat::State::Unknown) askBodyFormat(app);
}

}  // namespace kestrane::gtk
