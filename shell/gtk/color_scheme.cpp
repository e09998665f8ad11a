/*
 * Follows the desktop's light or dark setting over D-Bus and copies it into GTK's dark-theme
 * preference. Construction starts an asynchronous proxy request; when the proxy arrives, its
 * change signal is connected and the current value is read. Replies and signals both end in
 * apply(). The callbacks carry the object's raw address, so destruction has to cancel pending
 * calls and disconnect the signal.
 */
#include "color_scheme.h"

#include <gtk/gtk.h>

#include <cstring>
#include <utility>

#include "callback_guard.h"

namespace kestrane::gtk {
namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr guint32 kPreferDark = 1;

}  // namespace

ColorSchemeFollower::ColorSchemeFollower() : cancellable_(g_cancellable_new()) {
  g_dbus_proxy_new_for_bus(
      G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr,
      "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", cancellable_.get(),
      +[](GObject*, GAsyncResult* result, gpointer self) {
        GError* raw = nullptr;
        GObjectPtr<GDBusProxy> proxy(g_dbus_proxy_new_for_bus_finish(result, &raw));
        GErrorPtr error(raw);
        // After a cancel the follower is already gone, so self must not be used before this check.
        if (!proxy) return;  // cancelled with its follower, or no session bus
        guardCallback("following the desktop's style",
                      [&] { static_cast<ColorSchemeFollower*>(self)->onProxy(std::move(proxy)); });
      },
      this);
}

// Cancelled calls still run their callbacks later, with an error and no result. A pending call can
// hold its own reference to the proxy, so the handler is disconnected here rather than left to the
// proxy's release.
ColorSchemeFollower::~ColorSchemeFollower() {
  g_cancellable_cancel(cancellable_.get());
  if (proxy_) g_signal_handlers_disconnect_by_data(proxy_.get(), this);
}

void ColorSchemeFollower::onProxy(GObjectPtr<GDBusProxy> proxy) {
  proxy_ = std::move(proxy);
  // Connected before the first read, so a change made while that read is pending is still heard.
  g_signal_connect(proxy_.get(), "g-signal",
                   G_CALLBACK(+[](GDBusProxy*, const char*, const char* signal, GVariant* params,
                                  gpointer self) {
                     if (std::strcmp(signal, "SettingChanged") != 0) return;
                     const char* space = nullptr;
                     const char* key = nullptr;
                     GVariant* raw = nullptr;
                     // The two strings are borrowed from params; the variant is a new reference
                     // that `value` releases.
                     g_variant_get(params, "(&s&sv)", &space, &key, &raw);
                     GVariantPtr value(raw);
                     if (std::strcmp(space, kNamespace) == 0 && std::strcmp(key, kKey) == 0)
                       static_cast<ColorSchemeFollower*>(self)->apply(value.get());
                   }),
                   this);
  read("ReadOne");
}

void ColorSchemeFollower::read(const char* method) {
  // ReadOne answers the value itself; Read, which older portals have alone, wraps it once more.
  g_dbus_proxy_call(
      proxy_.get(), method, g_variant_new("(ss)", kNamespace, kKey), G_DBUS_CALL_FLAGS_NONE, 2000,
      cancellable_.get(),
      std::strcmp(method, "ReadOne") == 0
          ? +[](GObject* source, GAsyncResult* result,
                gpointer self) { onReply(source, result, self, true); }
          : +[](GObject* source, GAsyncResult* result,
                gpointer self) { onReply(source, result, self, false); },
      this);
}

void ColorSchemeFollower::onReply(GObject* source, GAsyncResult* result, gpointer self,
                                  bool readOne) {
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &raw));
  GErrorPtr error(raw);
  if (!reply) {
    // Only a failed ReadOne is retried, so a failed Read leaves GTK's preference alone. On
    // cancellation self may no longer exist.
    if (readOne && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
      static_cast<ColorSchemeFollower*>(self)->read("Read");
    return;
  }
  GVariant* inner = nullptr;
  g_variant_get(reply.get(), "(v)", &inner);
  GVariantPtr value(inner);
  // For dark, ReadOne gives uint32 1 directly and the loop is skipped; Read gives a variant
  // holding uint32 1 and the loop runs once.
  while (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT))
    value.reset(g_variant_get_variant(value.get()));
  guardCallback("reading the desktop's style",
                [&] { static_cast<ColorSchemeFollower*>(self)->apply(value.get()); });
}

// A value of another type changes nothing. 1 turns the dark preference on; 0 and 2 both turn it
// off.
void ColorSchemeFollower::apply(GVariant* value) {
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  g_object_set(settings, "gtk-application-prefer-dark-theme",
               g_variant_get_uint32(value) == kPreferDark, nullptr);
}

}  // namespace kestrane::gtk
