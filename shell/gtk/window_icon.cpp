/*
 * Decodes the embedded PNG once and scales it to a set of square sizes for GTK to choose from. A
 * logo that cannot be decoded is logged and leaves the window as it was.
 */
#include "window_icon.h"

#include <vector>

#include "gobject_ptr.h"
#include "window_icon_png.h"

namespace kestrane::gtk {

void setWindowIcon(GtkWindow* window) {
  GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(kWindowIconPng, sizeof kWindowIconPng, nullptr));
  GError* raw = nullptr;
  GObjectPtr<GdkPixbuf> logo(gdk_pixbuf_new_from_stream(stream.get(), nullptr, &raw));
  GErrorPtr error(raw);
  if (!logo) {
    g_warning("window icon: %s", error ? error->message : "unreadable logo");
    return;
  }
  std::vector<GObjectPtr<GdkPixbuf>> sizes;
  GListPtr icons;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    sizes.emplace_back(gdk_pixbuf_scale_simple(logo.get(), size, size, GDK_INTERP_BILINEAR));
    // The list borrows its pixbufs from the vector above, which must therefore outlive the call
    // below; a size that failed to scale is left out.
    if (sizes.back()) icons.reset(g_list_append(icons.release(), sizes.back().get()));
  }
  gtk_window_set_icon_list(window, icons.get());  // takes its own references
}

}  // namespace kestrane::gtk
