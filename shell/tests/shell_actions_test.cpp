// What both platform layers do alike: the bridge message's checks, event delivery, menu
// activation and the app URI's parts.
#include "shell_actions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_request.h"

namespace kestrane {
namespace {

using nlohmann::json;

// The page URI and the message text go in together, and either the unchanged text or an error text
// comes out.
TEST(ShellActions, BridgeMessagesComeOnlyFromTheShellsOwnPages) {
  struct Case {
    std::string pageUri;
    std::optional<std::string> text;
    std::expected<std::string, std::string> outcome;
  };
  const std::string message = R"({"cmd":"plugin:app|version"})";
  const std::vector<Case> cases = {
      {"kestrane-ui://app/", message, message},
      {"kestrane-ui://app/topic/7?x=1#y", message, message},
      {"kestrane-ui://app", message, message},
      {"kestrane-ui://app/", std::nullopt, std::unexpected("invalid IPC message")},
      {"kestrane-ui://app.evil/", message, std::unexpected("IPC is not allowed from this origin")},
      {"kestrane-ui://apple/", message, std::unexpected("IPC is not allowed from this origin")},
      {"https://example.com/", message, std::unexpected("IPC is not allowed from this origin")},
      // The origin is checked before the message: a foreign page learns nothing more.
      {"https://example.com/", std::nullopt,
       std::unexpected("IPC is not allowed from this origin")},
      {"", message, std::unexpected("IPC is not allowed from this origin")},
  };
  // Comparing two `std::expected` values checks which side is held as well as its content, so an
  // error text cannot pass for an accepted message.
  for (const auto& c : cases)
    EXPECT_EQ(acceptBridgeMessage(c.pageUri, c.text), c.outcome) << c.pageUri;
}

// Listeners are registered first, then one event is turned into one script per matching listener.
// Both the event name and the target decide the match.
TEST(ShellActions, EventsReachTheListenersOfTheWindowOnTheShellsPage) {
  EventRegistry events;
  // Returns the id that the registry gives the listener. The handler number is 5 for each of them,
  // so the id is what tells the scripts apart later.
  auto listen = [&](const std::string& event, json target) {
    return *events.listen({{"event", event}, {"target", target}, {"handler", 5}});
  };
  uint32_t any = listen("deep-link://new-url", {{"kind", "Any"}});
  uint32_t main = listen("deep-link://new-url", {{"kind", "WebviewWindow"}, {"label", "main"}});
  // This one and the next must get no script: the first has another window's label, the second
  // another event name.
  listen("deep-link://new-url", {{"kind", "WebviewWindow"}, {"label", "other"}});
  listen("view://zoom", {{"kind", "Any"}});

  // The payload is data, never code: a text that closes the call stays inside its string, and
  // bytes that are not UTF-8 are replaced.
  const json payload = json::array({"kestrane://x\");alert(1)//", std::string("\xff")});
  // The page URI passed here is checked too, so having listeners is not enough for a delivery.
  auto scripts =
      eventDeliveryScripts(events, "kestrane-ui://app/", "main", "deep-link://new-url", payload);
  // The id check in the loop knows two listeners, so a different count has to end the test here.
  ASSERT_EQ(scripts.size(), 2u);
  // The `&&` guard makes the script do nothing on a page where the internals object is not set,
  // instead of throwing there.
  const std::string prefix =
      "window.__KESTRANE_INTERNALS__&&window.__KESTRANE_INTERNALS__.dispatchEvent(";
  for (size_t i = 0; i < scripts.size(); ++i) {
    ASSERT_TRUE(scripts[i].starts_with(prefix) && scripts[i].ends_with(")")) << scripts[i];
    // What lies between the prefix and the final parenthesis must be one JSON value; the extra 1
    // in the length drops that parenthesis. Had the payload's `")` ended the string early, the
    // parse would fail.
    json message =
        json::parse(scripts[i].substr(prefix.size(), scripts[i].size() - prefix.size() - 1));
    EXPECT_EQ(message["event"], "deep-link://new-url");
    // Scripts come in the order of registration: the `Any` listener was added first, then the one
    // for `main`.
    EXPECT_EQ(message["id"], i == 0 ? any : main);
    EXPECT_EQ(message["payload"][0], payload[0]);
    // The three bytes EF BF BD are U+FFFD in UTF-8, which takes the place of the single byte FF.
    EXPECT_EQ(message["payload"][1], "\xef\xbf\xbd");
  }
  // The same registry and event yield no script once the page is foreign or its URI is empty.
  EXPECT_TRUE(
      eventDeliveryScripts(events, "https://example.com/", "main", "deep-link://new-url", payload)
          .empty());
  EXPECT_TRUE(eventDeliveryScripts(events, "", "main", "deep-link://new-url", payload).empty());
}

TEST(ShellActions, MenuItemsActAlikeOnEveryPlatform) {
  // The expected activation of one menu item. An empty key chord or an unset zoom means that the
  // item does nothing of that sort.
  struct Case {
    std::string_view id;
    bool quit;
    std::string_view keyChord;
    bool checkForUpdates;
    std::optional<std::string_view> zoom;
  };
  const std::vector<Case> cases = {
      {"quit", true, "", false, std::nullopt},
      {"copy", false, "<Control>c", false, std::nullopt},
      {"select_all", false, "<Control>a", false, std::nullopt},
      {"check_update", false, "", true, std::nullopt},
      {"zoom_in", false, "", false, "in"},
      {"zoom_reset", false, "", false, "reset"},
  };
  for (const auto& c : cases) {
    // The result points to a specification and is null for an unknown id, so it must be checked
    // before it is dereferenced below.
    const MenuItemSpec* item = menuItemById(c.id);
    ASSERT_NE(item, nullptr) << c.id;
    MenuActivation activation = menuActivation(*item);
    EXPECT_EQ(activation.quit, c.quit) << c.id;
    EXPECT_EQ(activation.keyChord, c.keyChord) << c.id;
    EXPECT_EQ(activation.checkForUpdates, c.checkForUpdates) << c.id;
    EXPECT_EQ(activation.zoom, c.zoom) << c.id;
  }
  EXPECT_EQ(menuItemById("no_such_item"), nullptr);
}

// Splitting only takes the URI apart; `routeAppUri` then decides on the host and the kind of
// answer.
TEST(ShellActions, OneParserForTheAppOrigin) {
  struct Case {
    std::string uri;
    AppUriParts parts;
  };
  // Scheme and host are lowercased while the path keeps its case. A missing path becomes `/`, the
  // fragment is dropped, and percent escapes stay as sent, so `%2F` does not turn into a
  // separator. A port remains part of the host. Another scheme, or a URI without `//`, gives three
  // empty parts.
  const std::vector<Case> cases = {
      {"kestrane-ui://app/index.html", {"app", "/index.html", ""}},
      {"kestrane-ui://app", {"app", "/", ""}},
      {"kestrane-ui://app?x=1", {"app", "/", "x=1"}},
      {"KESTRANE-UI://APP/Topic/7", {"app", "/Topic/7", ""}},
      {"kestrane-ui://app/api/tree?depth=2&q=a%20b#frag", {"app", "/api/tree", "depth=2&q=a%20b"}},
      {"kestrane-ui://app/a%2Fb?", {"app", "/a%2Fb", ""}},
      {"kestrane-ui://other/x", {"other", "/x", ""}},
      {"kestrane-ui://app:80/x", {"app:80", "/x", ""}},
      {"https://app/x", {"", "", ""}},
      {"kestrane-ui:/app/x", {"", "", ""}},
  };
  for (const auto& c : cases) {
    AppUriParts parts = splitAppUri(c.uri);
    EXPECT_EQ(parts.host, c.parts.host) << c.uri;
    EXPECT_EQ(parts.path, c.parts.path) << c.uri;
    EXPECT_EQ(parts.query, c.parts.query) << c.uri;
  }
  // A service target is put together again from path and query, while an asset target has its
  // escapes decoded, as `%20` to a blank below.
  EXPECT_EQ(routeAppUri("kestrane-ui://app/api/tree?depth=2").kind, AppRequestRoute::Kind::Service);
  EXPECT_EQ(routeAppUri("kestrane-ui://app/api/tree?depth=2").target, "/api/tree?depth=2");
  EXPECT_EQ(routeAppUri("kestrane-ui://app/assets/a%20b.js").target, "/assets/a b.js");
  // The port makes the host `app:80`, which is not `app`. The foreign scheme ends the same way,
  // because its host comes out empty.
  EXPECT_EQ(routeAppUri("kestrane-ui://app:80/x").kind, AppRequestRoute::Kind::UnknownHost);
  EXPECT_EQ(routeAppUri("https://app/x").kind, AppRequestRoute::Kind::UnknownHost);
}

}  // namespace
}  // namespace kestrane
