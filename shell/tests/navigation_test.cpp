/*
 * Decides for each navigation whether the page may load it, the system should open it or it is
 * blocked, using the URL, whether the user clicked a link and whether a new window is wanted. Two
 * helpers are checked as well: one shortens URLs for the log, the other fills the shell's values
 * into the page script.
 */
#include "navigation.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(Navigation, NeverLeavesTheOrigin) {
  struct Case {
    NavigationRequest request;
    Navigation expected;
  };
  const Case cases[] = {
      {{"kestrane-ui://app/index.html"}, Navigation::Allow},
      {{"kestrane-ui://app/topic/17?x=1"}, Navigation::Allow},
      {{"kestrane-ui://app"}, Navigation::Allow},
      {{"kestrane-ui://app/", false, true}, Navigation::Block},
      {{"kestrane-ui://apps.evil/", true}, Navigation::Block},
      // Only a link that the user clicked leaves for the system's handler.
      {{"https://accounts.example.com/o/oauth2", true}, Navigation::OpenExternally},
      {{"http://127.0.0.1:8787/", true, true}, Navigation::OpenExternally},
      {{"mailto:a@b.c", true}, Navigation::OpenExternally},
      {{"tel:123", true}, Navigation::OpenExternally},
      // Scripts, refreshes, forms and frames never do.
      {{"https://accounts.example.com/o/oauth2"}, Navigation::Block},
      {{"http://127.0.0.1:8787/", false, true}, Navigation::Block},
      {{"mailto:a@b.c"}, Navigation::Block},
      {{"file:///etc/passwd", true}, Navigation::Block},
      {{"data:text/html,hi", true}, Navigation::Block},
      {{"about:blank"}, Navigation::Block},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decideNavigation(c.request), c.expected)
        << c.request.url << " clicked=" << c.request.userClickedLink
        << " newWindow=" << c.request.newWindow;
}

TEST(Navigation, LoggedUrlsCarryNoQuery) {
  // The cut falls at the first "?" or "#", which keeps a sign-in code out of the log wherever it
  // is carried.
  EXPECT_EQ(loggableUrl("kestrane://auth/callback?code=secret#x"), "kestrane://auth/callback");
  EXPECT_EQ(loggableUrl("https://a.example/p#code=secret"), "https://a.example/p");
  EXPECT_EQ(loggableUrl("about:blank"), "about:blank");
}

TEST(Navigation, ThePageScriptGetsTheShellsOwnValues) {
  // Values go in as quoted JavaScript literals, at every occurrence of a placeholder, so the
  // script must not add quotes of its own.
  EXPECT_EQ(pageScript("const p = __KESTRANE_EXTERNAL_SCHEMES__;\n"
                       "if (origin !== __KESTRANE_APP_ORIGIN__ && __KESTRANE_APP_ORIGIN__) x();"),
            "const p = [\"mailto:\",\"tel:\",\"http:\",\"https:\"];\n"
            "if (origin !== \"kestrane-ui://app\" && \"kestrane-ui://app\") x();");
  EXPECT_EQ(pageScript("no values"), "no values");
}

}  // namespace
}  // namespace kestrane
