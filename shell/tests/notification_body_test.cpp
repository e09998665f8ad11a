// The GTK notification's body: what a markup-reading server gets shows the text as written.
#include "notification_body.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace kestrane::gtk {
namespace {

// The text a markup-reading server shows for `markup`: its markup parsed, the text kept.
std::string shownText(const std::string& markup) {
  std::string shown;
  GMarkupParser parser{};
  parser.text = [](GMarkupParseContext*, const char* text, gsize length, gpointer out, GError**) {
    static_cast<std::string*>(out)->append(text, length);
  };
  std::string wrapped = "<body>" + markup + "</body>";
  GMarkupParseContext* context =
      g_markup_parse_context_new(&parser, GMarkupParseFlags{}, &shown, nullptr);
  GError* error = nullptr;
  bool parsed = g_markup_parse_context_parse(context, wrapped.c_str(), -1, &error) &&
                g_markup_parse_context_end_parse(context, &error);
  g_markup_parse_context_free(context);
  if (error) g_error_free(error);
  return parsed ? shown : "(not markup: " + markup + ")";
}

TEST(NotificationBody, AMarkupServerShowsTheTextAsWritten) {
  for (const std::string text :
       {"Rates <b>up</b> & away", "a < b > c", "\"quoted\" and 'single'", "&amp; stays &amp;",
        "<a href=\"https://evil.example\">click</a>", "plain text", "caf\xc3\xa9 \xe2\x80\xa6"}) {
    std::string body = notificationBody(text, true);
    EXPECT_EQ(body.find('<'), std::string::npos) << body;
    EXPECT_EQ(shownText(body), text) << body;
    // A server that shows text gets it untouched.
    EXPECT_EQ(notificationBody(text, false), text);
  }
}

}  // namespace
}  // namespace kestrane::gtk
