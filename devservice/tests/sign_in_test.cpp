// The sign-in round trip: authorization page, consent, code, exchange, profile.
#include "sign_in.h"

#include <gtest/gtest.h>

#include "percent_encoding.h"
#include "secrets.h"
#include "store.h"
#include "test_service.h"
#include "time_text.h"

using namespace kestrane::devservice;
using namespace kestrane::devservice::testing;
using kestrane::percentEncode;

namespace {

// Each argument is percent-encoded on its own, so a redirect with its own colons and slashes stays
// one query value. The state is left empty; tests that care about it send it in the consent form
// instead.
std::string authorizePath(const std::string& clientId, const std::string& redirect,
                          const std::string& responseType) {
  return "/o/oauth2/v2/auth?client_id=" + percentEncode(clientId) +
         "&redirect_uri=" + percentEncode(redirect) +
         "&response_type=" + percentEncode(responseType) + "&scope=openid%20email%20profile&state=";
}

}  // namespace

TEST(SignIn, RoundTripFromConsentPageToProfile) {
  TestService ts;
  // The markup in this name gives the escaping checks below something to catch, and the two
  // accounts are added in the order the page must list them.
  ts.service().store().accounts.addUser("Ada <b>Lovelace</b>", "ada@example.com", 1);
  ts.service().store().accounts.addUser("Ben", "ben@example.com", 2);
  auto c = ts.client();

  auto page = c.Get(authorizePath("kestrane-dev", kWebRedirect, "code"));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  // Accounts in creation order, names escaped, then the add form and Cancel.
  size_t ada = page->body.find("Ada &lt;b&gt;Lovelace&lt;/b&gt;");
  size_t ben = page->body.find(">Ben<");
  // npos is the largest size_t, so a missing Ben would satisfy `ada < ben`. Both names must be
  // found before their order means anything.
  ASSERT_NE(ada, std::string::npos);
  ASSERT_NE(ben, std::string::npos);
  EXPECT_LT(ada, ben);
  EXPECT_EQ(page->body.find("<b>Lovelace"), std::string::npos);
  EXPECT_LT(ben, page->body.find("Add a local account"));
  EXPECT_LT(page->body.find("Add a local account"), page->body.find(">Cancel<"));

  // The state comes back unchanged, whatever it holds.
  const std::string state = "a b&c=d/é";
  // submitConsent fetches a form token, posts the form and returns the Location header undecoded,
  // or an empty string for any answer but a 302. An unencoded state would fall apart here: "a
  // b&c=d/é" would arrive as the state "a b" and a separate parameter c.
  auto location = submitConsent(ts.port(), consentForm("choose", "user_id=2", kWebRedirect, state));
  ASSERT_TRUE(location.starts_with(std::string(kWebRedirect) + "?code="));
  EXPECT_EQ(queryValue(location, "state"), state) << location;
  std::string code = queryValue(location, "code");
  // At 6 bits a character, 21 characters carry 126 bits and 22 carry 132, so 22 is the shortest
  // length that reaches 128.
  EXPECT_GE(code.size(), 22u);  // at least 128 bits

  // The exchange repeats the redirect address the code was issued for;
  // DesktopExchangeAddAccountCancelAndExpiry shows another loopback address being refused.
  Json exchange = {{"code", code}, {"redirect_uri", kWebRedirect}};
  auto token = c.Post("/api/auth/google", exchange.dump(), "application/json");
  ASSERT_EQ(token->status, 200);
  Json answer = Json::parse(token->body);
  EXPECT_EQ(answer["user"]["name"], "Ben");
  EXPECT_EQ(answer["user"]["email"], "ben@example.com");
  std::string access = answer["access_token"];
  EXPECT_GE(access.size(), 22u);

  auto me = ts.get("/api/users/me", access);
  ASSERT_EQ(me->status, 200);
  EXPECT_EQ(body(me)["name"], "Ben");
  EXPECT_EQ(ts.get("/api/users/me", "")->status, 401);
  // A valid token with one character added must fail, so a match on the beginning of the token is
  // not enough.
  EXPECT_EQ(ts.get("/api/users/me", access + "x")->status, 401);
  EXPECT_EQ(body(ts.get("/api/users/me", "nope"))["detail"], "Not authenticated");

  // Codes are single-use.
  auto again = c.Post("/api/auth/google", exchange.dump(), "application/json");
  EXPECT_EQ(again->status, 401);

  // Only hashes are stored.
  auto stored = changeDatabase(ts.service(), [&](Scope& db) {
    auto stmt = db.prepare("SELECT token_hash FROM sessions");
    std::vector<std::string> hashes;
    while (stmt.step()) hashes.push_back(stmt.text(0));
    return hashes;
  });
  // One row also shows that the refused second exchange opened no session.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], hashSecret(access));
}

TEST(SignIn, DesktopExchangeAddAccountCancelAndExpiry) {
  TestService ts;
  auto c = ts.client();

  // Adding a local account signs in with it; the desktop exchange names the deep link.
  auto location =
      submitConsent(ts.port(), consentForm("add", "name=Cleo+Park&email=cleo%40example.com"));
  std::string code = queryValue(location, "code");
  ASSERT_FALSE(code.empty());
  // The authorization page refuses this deep link as a redirect, so the code was issued for
  // another address. The exchange still accepts it, unlike the foreign loopback address in `wrong`
  // below.
  Json desktop = {{"code", code}, {"redirect_uri", "kestrane://auth/callback"}};
  auto res = c.Post("/api/auth/google", desktop.dump(), "application/json");
  ASSERT_EQ(res->status, 200);
  // The form body carried "Cleo+Park"; the plus sign has to be decoded to a space before the name
  // is stored.
  EXPECT_EQ(Json::parse(res->body)["user"]["name"], "Cleo Park");

  // The same e-mail cannot be added twice; the consent page says why.
  auto dup = c.Post("/o/oauth2/v2/auth",
                    withFormToken(ts.port(), consentForm("add", "name=X&email=cleo%40example.com")),
                    "application/x-www-form-urlencoded");
  // This form goes through the HTTP client because submitConsent returns an empty string for
  // anything but a redirect, and the status and page text are needed here.
  EXPECT_EQ(dup->status, 400);
  EXPECT_NE(dup->body.find("already exists"), std::string::npos);

  // Cancel returns access_denied with the state, as Google does.
  auto cancel = submitConsent(ts.port(), consentForm("cancel", ""));
  EXPECT_EQ(queryValue(cancel, "error"), "access_denied");
  // consentForm was called without a state, so "xyz" is its default value coming back.
  EXPECT_EQ(queryValue(cancel, "state"), "xyz");
  EXPECT_EQ(queryValue(cancel, "code"), "");

  // A code for another redirect address, an expired code, an unknown code.
  auto users = ts.service().store().accounts.users();
  // Codes are issued straight from the store so that the test can choose their expiry: 60 seconds
  // ahead here, one second in the past for `old`, which saves a sleep.
  std::string other =
      ts.service().store().accounts.issueCode(users[0].id, kWebRedirect, nowSeconds() + 60);
  // The code is known and unexpired, so the redirect address alone causes the refusal. That gives
  // 400, while an expired or unknown code gives 401.
  Json wrong = {{"code", other}, {"redirect_uri", "http://127.0.0.1:9/auth/callback"}};
  EXPECT_EQ(c.Post("/api/auth/google", wrong.dump(), "application/json")->status, 400);
  std::string old =
      ts.service().store().accounts.issueCode(users[0].id, kWebRedirect, nowSeconds() - 1);
  Json expired = {{"code", old}, {"redirect_uri", kWebRedirect}};
  EXPECT_EQ(c.Post("/api/auth/google", expired.dump(), "application/json")->status, 401);
  Json unknown = {{"code", "abc"}, {"redirect_uri", kWebRedirect}};
  EXPECT_EQ(c.Post("/api/auth/google", unknown.dump(), "application/json")->status, 401);
  // A body that is not JSON gives 400, and JSON with a code of the wrong type gives 422. Neither
  // is reported as a failed sign-in.
  EXPECT_EQ(c.Post("/api/auth/google", "{not json", "application/json")->status, 400);
  EXPECT_EQ(c.Post("/api/auth/google", R"({"code": 5})", "application/json")->status, 422);
}

TEST(SignIn, AuthorizationRequestsAreChecked) {
  Options options = testOptions();
  // The assignment replaces the whole list, so this is the only configured address. The loopback
  // addresses accepted below are allowed without being listed.
  options.redirectUris = {"https://app.example.com/auth/callback"};
  TestService ts(options);
  auto c = ts.client();
  struct Case {
    std::string clientId, redirect, responseType;
    int status;
  };
  const std::vector<Case> cases = {
      {"kestrane-dev", "http://localhost:5173/auth/callback", "code", 200},
      {"kestrane-dev", "http://127.0.0.1/auth/callback", "code", 200},
      {"kestrane-dev", "https://app.example.com/auth/callback", "code", 200},
      {"other-client", kWebRedirect, "code", 400},
      {"kestrane-dev", kWebRedirect, "token", 400},
      {"kestrane-dev", "http://evil.example/auth/callback", "code", 400},
      {"kestrane-dev", "http://127.0.0.1:3000/other", "code", 400},
      {"kestrane-dev", "http://127.0.0.1.evil.example/auth/callback", "code", 400},
      {"kestrane-dev", "https://127.0.0.1:3000/auth/callback", "code", 400},
      {"kestrane-dev", "kestrane://auth/callback", "code", 400},
      {"kestrane-dev", "http://127.0.0.1:99999/auth/callback", "code", 400},
      {"kestrane-dev", "http://127.0.0.1:0/auth/callback", "code", 400},
      {"kestrane-dev", "http://127.0.0.1:65535/auth/callback", "code", 200},
  };
  for (const auto& test : cases) {
    auto res = c.Get(authorizePath(test.clientId, test.redirect, test.responseType));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, test.status) << test.clientId << " " << test.redirect;
  }
  // The form is checked again: a forged redirect in the POST gets no code.
  auto forged =
      c.Post("/o/oauth2/v2/auth", consentForm("cancel", "", "http://evil.example/auth/callback"),
             "application/x-www-form-urlencoded");
  // The form carries no token, which by itself would give 403 (see ConsentFormsAreTheirOwn). A 400
  // shows that the redirect address is judged before the token.
  EXPECT_EQ(forged->status, 400);
  // Cancel normally redirects too, so even that answer must not send the browser to an address
  // that was refused.
  EXPECT_TRUE(forged->get_header_value("Location").empty());
}

TEST(SignIn, ConsentFormsAreTheirOwn) {
  TestService ts;
  ts.service().store().accounts.addUser("Ada", "ada@example.com", 1);
  auto c = ts.client();
  auto page = c.Get(authorizePath("kestrane-dev", kWebRedirect, "code"));
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'");
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  auto error = c.Get(authorizePath("nope", kWebRedirect, "code"));
  // The error page has to refuse framing just as the consent page does.
  EXPECT_EQ(error->get_header_value("X-Frame-Options"), "DENY");

  // This form has no token, so each case below can add a fresh one, a spent one, an invented one
  // or none.
  const std::string choose = consentForm("choose", "user_id=1");
  const std::string type = "application/x-www-form-urlencoded";
  struct Case {
    std::string what, form;
    httplib::Headers headers;
    int status;
  };
  const std::string used = withFormToken(ts.port(), choose);
  // The form already holds a token, so submitConsent posts it unchanged and spends it. The
  // redirect it gets proves the form was good, which leaves reuse as the only reason for its 403
  // in the table.
  ASSERT_FALSE(submitConsent(ts.port(), used).empty());
  // The header cases and the user_id case each fetch their own unused token while the table is
  // built, so the token cannot be what gets them refused. The value "1abc" must give 400 and not
  // be read as account 1.
  const std::vector<Case> cases = {
      {"no token", choose, {}, 403},
      {"a token never issued", choose + "&form_token=abc", {}, 403},
      {"a token used before", used, {}, 403},
      {"another site's origin",
       withFormToken(ts.port(), choose),
       {{"Origin", "http://evil.example"}},
       403},
      {"an opaque origin", withFormToken(ts.port(), choose), {{"Origin", "null"}}, 403},
      {"a cross-site fetch",
       withFormToken(ts.port(), choose),
       {{"Sec-Fetch-Site", "cross-site"}},
       403},
      {"user_id with trailing letters",
       withFormToken(ts.port(), consentForm("choose", "user_id=1abc")),
       {},
       400},
  };
  for (const auto& test : cases) {
    auto res = c.Post("/o/oauth2/v2/auth", test.headers, test.form, type);
    ASSERT_TRUE(res) << test.what;
    EXPECT_EQ(res->status, test.status) << test.what;
    EXPECT_TRUE(res->get_header_value("Location").empty()) << test.what;
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY") << test.what;
  }
  // The service's own page posts with its own origin.
  auto own = c.Post("/o/oauth2/v2/auth",
                    {{"Origin", "http://127.0.0.1:" + std::to_string(ts.port())},
                     {"Sec-Fetch-Site", "same-origin"}},
                    withFormToken(ts.port(), choose), type);
  // The origin includes the port the service was bound to, and this is the only form after the
  // table that must get through.
  EXPECT_EQ(own->status, 302);
}

TEST(SignIn, TokensExpire) {
  Options options = testOptions();
  options.tokenLifetimeSeconds = 1;
  TestService ts(options);
  auto c = ts.client();
  // Taken before the sign-in, so the token cannot have been issued earlier and must still be valid
  // at this second.
  const int64_t before = nowSeconds();
  auto location = submitConsent(ts.port(), consentForm("add", "name=Ada&email=ada%40example.com"));
  Json exchange = {{"code", queryValue(location, "code")}, {"redirect_uri", kWebRedirect}};
  auto answer = c.Post("/api/auth/google", exchange.dump(), "application/json");
  ASSERT_EQ(answer->status, 200);
  EXPECT_EQ(body(answer)["expires_in"], 1);
  const std::string token = body(answer)["access_token"];

  // Accepted during its lifetime, refused from its end on.
  auto& accounts = ts.service().store().accounts;
  EXPECT_TRUE(accounts.userForToken(token, before));
  // With a lifetime of one second, a token issued at before + 1 ends at before + 2. Checking at
  // before + 3 leaves room for a sign-in that takes up to two seconds.
  EXPECT_FALSE(accounts.userForToken(token, before + 3));
  // Times are whole seconds, so sleeping 2.1 s moves the clock on by at least two, past the
  // one-second lifetime wherever in a second the token was issued.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  auto me = ts.get("/api/users/me", token);
  EXPECT_EQ(me->status, 401);
  EXPECT_EQ(body(me)["detail"], "Not authenticated");
  EXPECT_EQ(ts.get("/api/tree", token)->status, 401);
}
