#pragma once
// A notification's body as the desktop's notification server reads it.
#include <string>

namespace kestrane::gtk {

// The body shown as written: escaped for a server that would read it as markup
// (org.freedesktop.Notifications), as it is for one that shows text (org.gtk.Notifications).
std::string notificationBody(const std::string& text, bool serverReadsMarkup);

}  // namespace kestrane::gtk
