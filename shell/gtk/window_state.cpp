/*
 * Restores a window's size, position and maximized state from an ini file and writes them back
 * when the window is destroyed. Signal handlers keep current_ up to date in between, so write has
 * no need to ask a window that is going away. The handlers hold a plain pointer to the
 * WindowState, which must outlive the window.
 */
#include "window_state.h"

#include <gdk/gdkx.h>
#include <glib/gstdio.h>

#include <vector>

#include "callback_guard.h"
#include "gobject_ptr.h"

namespace kestrane::gtk {
namespace {

std::vector<ScreenRect> workAreas(GdkDisplay* display) {
  std::vector<ScreenRect> areas;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // A monitor without a usable area could not hold a window and is left out.
    if (area.width <= 0 || area.height <= 0) continue;
    // The primary monitor first: a window whose screen is gone opens there.
    ScreenRect rect{area.x, area.y, area.width, area.height};
    // With monitors A, B and C, of which B is primary, the result is B, A, C. Without a primary
    // monitor the display's order is kept.
    if (monitor == primary)
      areas.insert(areas.begin(), rect);
    else
      areas.push_back(rect);
  }
  return areas;
}

}  // namespace

WindowState::WindowState(const std::string& identifier) {
  // For the identifier "app" this is usually ~/.config/app/window.ini.
  GCharPtr path(
      g_build_filename(g_get_user_config_dir(), identifier.c_str(), "window.ini", nullptr));
  path_ = path.get();
}

void WindowState::restoreAndFollow(GtkWindow* window, int defaultWidth, int defaultHeight) {
  std::optional<WindowPlacement> kept;
  gchar* raw = nullptr;
  gsize length = 0;
  // A missing file, as on the first start, is no error: kept stays empty and placeWindow works
  // from the default size.
  if (g_file_get_contents(path_.c_str(), &raw, &length, nullptr)) {
    GCharPtr text(raw);
    kept = parseWindowPlacement(std::string_view(text.get(), length));
    if (!kept) g_message("ignoring an unreadable window state in %s", path_.c_str());
  }
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // Wayland gives windows no global position; X11 does.
  const bool positionAllowed = GDK_IS_X11_DISPLAY(display);
  std::vector<ScreenRect> areas = workAreas(display);
  current_ = placeWindow(kept, defaultWidth, defaultHeight, areas, positionAllowed);
  // The size is set before maximizing, so that it is what the window returns to when it is
  // unmaximized.
  gtk_window_set_default_size(window, current_.width, current_.height);
  if (current_.position) gtk_window_move(window, current_.position->x, current_.position->y);
  if (current_.maximized) gtk_window_maximize(window);
  // Following starts after the placement is applied, with current_ already holding the values to
  // build on.
  follow(window);
}

void WindowState::follow(GtkWindow* window) {
  // A second call must not connect the handlers again, or each event would be handled twice.
  if (followed_) return;
  followed_ = true;
  g_signal_connect(window, "configure-event",
                   G_CALLBACK(+[](GtkWindow* w, GdkEvent*, gpointer self) {
                     guardCallback("window moved or resized", [&] {
                       auto& state = *static_cast<WindowState*>(self);
                       // The size to come back to after maximizing is the one before it.
                       if (state.current_.maximized || gtk_window_is_maximized(w)) return;
                       gtk_window_get_size(w, &state.current_.width, &state.current_.height);
                       // Elsewhere the position is left as placeWindow returned it, since the
                       // window system reports no global one.
                       if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(w)))) {
                         ScreenRect at{};
                         gtk_window_get_position(w, &at.x, &at.y);
                         state.current_.position = at;
                       }
                     });
                     // FALSE lets GTK's own handling of the event go on.
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window, "window-state-event",
                   G_CALLBACK(+[](GtkWindow*, GdkEventWindowState* event, gpointer self) {
                     auto& state = *static_cast<WindowState*>(self);
                     // new_window_state is a set of flags, so a window both maximized and focused
                     // still counts as maximized.
                     state.current_.maximized =
                         (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     guardCallback("keeping the window state",
                                   [&] { static_cast<const WindowState*>(self)->write(); });
                   }),
                   this);
}

void WindowState::write() const {
  GCharPtr folder(g_path_get_dirname(path_.c_str()));
  // Creates missing parents too, readable by the user alone; a folder that already exists counts
  // as success.
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) {
    g_warning("could not create %s", folder.get());
    return;
  }
  const std::string text = formatWindowPlacement(current_);
  GError* raw = nullptr;
  // GLib writes a temporary file and renames it, so a failed write leaves the earlier state in
  // place.
  if (!g_file_set_contents(path_.c_str(), text.c_str(), static_cast<gssize>(text.size()), &raw)) {
    GErrorPtr error(raw);
    g_warning("could not keep the window state: %s", error->message);
  }
}

}  // namespace kestrane::gtk
