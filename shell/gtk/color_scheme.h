#pragma once
// The desktop's light or dark style (the settings portal's org.freedesktop.appearance
// color-scheme) as GTK's dark-theme preference, which the web view reports to the page as
// prefers-color-scheme. GTK 3 reads only its own theme; GNOME's style switch lives in the portal.
#include <gio/gio.h>

#include "gobject_ptr.h"

namespace kestrane::gtk {

class ColorSchemeFollower {
 public:
  // Asks the portal without waiting; an absent portal leaves GTK's own preference as it is.
  ColorSchemeFollower();
  ~ColorSchemeFollower();
  ColorSchemeFollower(const ColorSchemeFollower&) = delete;
  ColorSchemeFollower& operator=(const ColorSchemeFollower&) = delete;

 private:
  void onProxy(GObjectPtr<GDBusProxy> proxy);
  void read(const char* method);
  static void onReply(GObject* source, GAsyncResult* result, gpointer self, bool readOne);
  void apply(GVariant* value);

  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusProxy> proxy_;
};

}  // namespace kestrane::gtk
