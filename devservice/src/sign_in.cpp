/*
 * Plays the authorization step of an OAuth code sign-in. A GET checks the request and shows the
 * consent page with a new form token; the page posts the same request back, and the POST checks it
 * again before it looks at the token and the chosen action. The outcome is a redirect carrying a
 * code or an error, or the consent page once more with a message. Nothing is redirected before the
 * callback address has been found to be registered.
 */
#include "sign_in.h"

#include <httplib.h>

#include <cctype>

#include "form.h"
#include "form_tokens.h"
#include "secrets.h"
#include "service_context.h"
#include "time_text.h"
#include "unicode_text.h"

namespace kestrane::devservice {

namespace {

constexpr int64_t kCodeLifetimeSeconds = 5 * 60;

// A missing parameter reads as empty. For state the difference matters, so hasState records
// whether it was sent at all.
AuthorizationRequest readRequest(const FormFields& params) {
  AuthorizationRequest request;
  auto get = [&](const char* name) {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  };
  request.clientId = get("client_id");
  request.redirectUri = get("redirect_uri");
  request.responseType = get("response_type");
  request.scope = get("scope");
  request.hasState = params.contains("state");
  request.state = get("state");
  return request;
}

// cpp-httplib has decoded the query already; of a repeated name the first value counts, as in
// a form.
FormFields queryParams(const httplib::Request& req) {
  FormFields out;
  for (const auto& [key, value] : req.params) out.emplace(key, value);
  return out;
}

// Empty when the request may be answered with the consent page.
std::string requestProblem(const AuthorizationRequest& request, const Options& options) {
  // These problems are shown on a page rather than sent to redirect_uri, because that address may
  // itself be the one that does not match.
  if (request.clientId != options.clientId)
    return "The OAuth client was not found (client_id \"" + request.clientId + "\").";
  if (!isRegisteredRedirect(request.redirectUri, options.redirectUris))
    return "redirect_uri \"" + request.redirectUri +
           "\" is not registered for this client (redirect_uri_mismatch).";
  if (request.responseType != "code")
    return "response_type must be \"code\", got \"" + request.responseType + "\".";
  return {};
}

bool allUtf8(const FormFields& params) {
  for (const auto& [key, value] : params)
    if (!isUtf8(key) || !isUtf8(value)) return false;
  return true;
}

// Every page of the sign-in stand-in: never cached, never shown inside another site's frame.
void sendPage(httplib::Response& res, int status, const std::string& html) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
  res.set_header("X-Frame-Options", "DENY");
  res.set_content(html, "text/html; charset=utf-8");
}

void refuseNotUtf8(httplib::Response& res) {
  sendPage(res, 400, errorPage("Error 400: invalid_request", "The request is not UTF-8 text."));
}

// A form posted by a page of another site: its Origin (or Sec-Fetch-Site) says so.
bool fromAnotherSite(const httplib::Request& req) {
  // The comparison includes the port and expects plain http, so an https origin or the origin
  // "null" counts as another site.
  if (req.has_header("Origin") &&
      req.get_header_value("Origin") != "http://" + req.get_header_value("Host"))
    return true;
  // A missing header reads as empty and passes, so clients that send neither header are let
  // through. The value "none" stands for a request the user started directly; "same-site" and
  // "cross-site" are refused.
  std::string site = req.get_header_value("Sec-Fetch-Site");
  return !site.empty() && site != "same-origin" && site != "none";
}

// The client gets its state back unchanged, even when empty, and gets no state parameter if it
// sent none.
FormParams withState(const AuthorizationRequest& request, FormParams params) {
  if (request.hasState) params.emplace_back("state", request.state);
  return params;
}

}  // namespace

// Extra addresses must match as a whole. Otherwise the address is split by hand into host, port
// and path: host "localhost" with port 5000, or with no port, is accepted, while port 0, an empty
// port after the colon, or a query after the path is refused.
bool isRegisteredRedirect(std::string_view uri, const std::vector<std::string>& extra) {
  for (const auto& registered : extra)
    if (uri == registered) return true;
  constexpr std::string_view kScheme = "http://";
  if (!uri.starts_with(kScheme)) return false;
  std::string_view rest = uri.substr(kScheme.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash);
  std::string_view host = authority;
  if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    std::string_view port = authority.substr(colon + 1);
    // Five digits are the most a port can have; the range check below still has to catch 65536 to
    // 99999.
    if (port.empty() || port.size() > 5) return false;
    // The cast matters: isdigit is undefined for a negative char, which a byte above 127 can be.
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    auto number = wholeNumber(port);
    if (!number || *number < 1 || *number > 65535) return false;
  }
  return (host == "127.0.0.1" || host == "localhost") && path == "/auth/callback";
}

void registerSignInRoutes(httplib::Server& server, ServiceContext& context) {
  const Options& options = context.options;
  Store& store = context.store;
  // Both handlers hold a share of the tokens, so that the POST knows what the GET issued and the
  // object outlives this function. The options and the store are captured by reference and must
  // outlive the server's handlers.
  auto tokens = std::make_shared<FormTokens>();

  server.Get("/o/oauth2/v2/auth", [&, tokens](const httplib::Request& req, httplib::Response& res) {
    auto params = queryParams(req);
    // Checked first, because an error page repeats parts of the request and is declared as UTF-8.
    if (!allUtf8(params)) return refuseNotUtf8(res);
    AuthorizationRequest request = readRequest(params);
    if (std::string problem = requestProblem(request, options); !problem.empty())
      return sendPage(res, 400, errorPage("Error 400: invalid_request", problem));
    sendPage(res, 200,
             consentPage(request, store.accounts.users(), "", tokens->issue(nowSeconds())));
  });

  server.Post("/o/oauth2/v2/auth", [&, tokens](const httplib::Request& req,
                                               httplib::Response& res) {
    auto form = parseForm(req.body);
    if (!allUtf8(form)) return refuseNotUtf8(res);
    if (fromAnotherSite(req))
      return sendPage(res, 403,
                      errorPage("Error 403: forbidden", "The form was sent from another site."));
    // The hidden fields come back from the browser and may have been changed, so they get the same
    // checks as the query did.
    AuthorizationRequest request = readRequest(form);
    if (std::string problem = requestProblem(request, options); !problem.empty())
      return sendPage(res, 400, errorPage("Error 400: invalid_request", problem));
    const int64_t now = nowSeconds();
    if (!tokens->take(form["form_token"], now))
      return sendPage(res, 403,
                      errorPage("Error 403: forbidden",
                                "This sign-in form has expired or was not issued here. Start the "
                                "sign-in again."));
    const std::string action = form["action"];
    auto redirect = [&](FormParams params) {
      res.status = 302;
      res.set_header("Location", withQuery(request.redirectUri, withState(request, params)));
      res.set_header("Cache-Control", "no-store");
    };
    // Shows the page again for the same request, with the accounts read afresh and a new form
    // token.
    auto again = [&](const std::string& error) {
      sendPage(res, 400, consentPage(request, store.accounts.users(), error, tokens->issue(now)));
    };
    if (action == "cancel") return redirect({{"error", "access_denied"}});
    std::optional<User> user;
    if (action == "choose") {
      // A user_id that is not a number and one that is unknown both leave the user empty and get
      // the same message.
      if (auto id = wholeNumber(form["user_id"])) user = store.accounts.findUser(*id);
      if (!user) return again("That account does not exist.");
    } else if (action == "add") {
      std::string name(trimSpace(form["name"])), email(trimSpace(form["email"]));
      size_t at = email.find('@');
      // The page's own length limits bind just the browser, so they are repeated here, in
      // characters rather than bytes.
      if (name.empty() || characterCount(name) > 100)
        return again("Enter a name (up to 100 characters).");
      if (hasControlCharacter(name, false))
        return again("The name must not contain control characters.");
      // Something must stand on both sides of the first "@": "a@b" passes, "@b" and "a@" do not.
      if (at == std::string::npos || at == 0 || at + 1 >= email.size() ||
          characterCount(email) > 200 || hasControlCharacter(email, false) ||
          email.find_first_of(" <>\"") != std::string::npos)
        return again("Enter a valid e-mail address.");
      auto added = store.accounts.addUser(name, email, now);
      if (!added) return again(added.error().detail);
      user = *added;
    } else {
      return again("Choose an account.");
    }
    // The user is set on each path that gets here. The code is issued for this redirect address
    // and expires five minutes from now.
    redirect({{"code", store.accounts.issueCode(user->id, request.redirectUri,
                                                now + kCodeLifetimeSeconds)}});
  });
}

}  // namespace kestrane::devservice
