#pragma once
// The window's size, maximized state and (on X11) position, kept between runs in a small key
// file under the user's configuration folder.
#include <gtk/gtk.h>

#include <string>

#include "window_placement.h"

namespace kestrane::gtk {

class WindowState {
 public:
  // The key file of the application with this identifier.
  explicit WindowState(const std::string& identifier);

  // Sizes and places the window as kept, fitted to this run's screens, then follows it until
  // it is destroyed, when the new state is written.
  void restoreAndFollow(GtkWindow* window, int defaultWidth, int defaultHeight);

 private:
  void follow(GtkWindow* window);
  void write() const;

  std::string path_;
  WindowPlacement current_;
  bool followed_ = false;
};

}  // namespace kestrane::gtk
