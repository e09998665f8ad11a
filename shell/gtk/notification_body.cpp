/*
 * Returns the text unchanged, or escaped so that a literal "<" reaches a markup-reading server as
 * an entity.
 */
#include "notification_body.h"

#include <glib.h>

#include <memory>

namespace kestrane::gtk {

std::string notificationBody(const std::string& text, bool serverReadsMarkup) {
  if (!serverReadsMarkup) return text;
  std::unique_ptr<char, decltype(&g_free)> escaped(g_markup_escape_text(text.c_str(), -1), g_free);
  return escaped.get();
}

}  // namespace kestrane::gtk
