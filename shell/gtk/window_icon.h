#pragma once
// The product's icon on a window: the task bar and the window list show it.
#include <gtk/gtk.h>

namespace kestrane::gtk {

// Sets the logo, compiled into the executable, at the sizes that window managers ask for.
void setWindowIcon(GtkWindow* window);

}  // namespace kestrane::gtk
