#include "sign_in.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <set>

#include "form.h"
#include "secrets.h"
#include "service_context.h"
#include "time_text.h"
#include "unicode_text.h"

namespace kestrane::devservice {

namespace {

constexpr int64_t kCodeLifetimeSeconds = 5 * 60;
constexpr int64_t kFormTokenLifetimeSeconds = 30 * 60;
constexpr size_t kMaxFormTokens = 2000;

// Tokens of the consent forms handed out, each good for one POST within its lifetime; kept as
// hashes, the oldest forgotten first when too many are open.
class FormTokens {
 public:
  std::string issue(int64_t now) {
    std::string token = randomSecret();
    std::lock_guard lock(mutex_);
    while (open_.size() >= kMaxFormTokens || (!open_.empty() && open_.front().second < now)) {
      live_.erase(open_.front().first);
      open_.pop_front();
    }
    std::string hash = hashSecret(token);
    open_.emplace_back(hash, now + kFormTokenLifetimeSeconds);
    live_.insert(hash);
    return token;
  }
  bool take(const std::string& token, int64_t now) {
    if (token.empty()) return false;
    std::string hash = hashSecret(token);
    std::lock_guard lock(mutex_);
    auto it = std::find_if(open_.begin(), open_.end(), [&](auto& e) { return e.first == hash; });
    if (it == open_.end() || !live_.erase(hash)) return false;
    bool fresh = it->second >= now;
    open_.erase(it);
    return fresh;
  }

 private:
  std::mutex mutex_;
  std::deque<std::pair<std::string, int64_t>> open_;  // hash, expiry; oldest first
  std::set<std::string> live_;
};

const char* kStyle = R"css(
body{font-family:Roboto,Arial,sans-serif;background:#f0f4f9;margin:0;color:#1f1f1f}
main{max-width:440px;margin:48px auto;background:#fff;border-radius:28px;padding:36px 40px}
h1{font-size:24px;font-weight:400;margin:0 0 8px}
p{color:#444;font-size:14px}
.account{display:flex;flex-direction:column;align-items:flex-start;width:100%;text-align:left;
 background:#fff;border:1px solid #dadce0;border-radius:12px;padding:12px 16px;margin:8px 0;
 cursor:pointer;font:inherit}
.account:hover{background:#f5f8ff}
.account .email{color:#5f6368;font-size:13px}
fieldset{border:1px solid #dadce0;border-radius:12px;margin:20px 0;padding:12px 16px}
label{display:block;font-size:13px;margin:8px 0 4px}
input{width:100%;box-sizing:border-box;padding:8px;border:1px solid #c4c7c5;border-radius:6px}
.primary{margin-top:12px;background:#0b57d0;color:#fff;border:0;border-radius:18px;padding:8px 20px}
.cancel{background:none;border:0;color:#0b57d0;padding:8px 0;cursor:pointer;font:inherit}
.error{color:#b3261e}
)css";

std::string hiddenFields(const AuthorizationRequest& request, const std::string& formToken) {
  std::string out;
  auto field = [&](const char* name, const std::string& value) {
    out += "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" +
           htmlEscape(value) + "\">";
  };
  field("client_id", request.clientId);
  field("redirect_uri", request.redirectUri);
  field("response_type", request.responseType);
  field("scope", request.scope);
  if (request.hasState) field("state", request.state);
  field("form_token", formToken);
  return out;
}

std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>" +
         htmlEscape(title) + "</title><style>" + kStyle + "</style></head><body><main>" + body +
         "</main></body></html>";
}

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
  if (req.has_header("Origin") &&
      req.get_header_value("Origin") != "http://" + req.get_header_value("Host"))
    return true;
  std::string site = req.get_header_value("Sec-Fetch-Site");
  return !site.empty() && site != "same-origin" && site != "none";
}

FormParams withState(const AuthorizationRequest& request, FormParams params) {
  if (request.hasState) params.emplace_back("state", request.state);
  return params;
}

}  // namespace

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
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    auto number = wholeNumber(port);
    if (!number || *number < 1 || *number > 65535) return false;
  }
  return (host == "127.0.0.1" || host == "localhost") && path == "/auth/callback";
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string consentPage(const AuthorizationRequest& request, const std::vector<User>& users,
                        const std::string& error, const std::string& formToken) {
  std::string hidden = hiddenFields(request, formToken);
  std::string body =
      "<h1>Choose an account</h1><p>to continue to <strong>Kestrane</strong>. This is the "
      "development stand-in for Google sign-in.</p>";
  if (!error.empty()) body += "<p class=\"error\" role=\"alert\">" + htmlEscape(error) + "</p>";
  for (const auto& user : users) {
    body += "<form method=\"post\">" + hidden +
            "<input type=\"hidden\" name=\"action\" value=\"choose\">"
            "<input type=\"hidden\" name=\"user_id\" value=\"" +
            std::to_string(user.id) +
            "\"><button class=\"account\" type=\"submit\">"
            "<span class=\"name\">" +
            htmlEscape(user.name) + "</span><span class=\"email\">" + htmlEscape(user.email) +
            "</span></button></form>";
  }
  body += "<form method=\"post\">" + hidden +
          "<input type=\"hidden\" name=\"action\" value=\"add\"><fieldset>"
          "<legend>Add a local account</legend>"
          "<label for=\"name\">Name</label><input id=\"name\" name=\"name\" required "
          "maxlength=\"100\">"
          "<label for=\"email\">E-mail</label><input id=\"email\" name=\"email\" type=\"email\" "
          "required maxlength=\"200\">"
          "<button class=\"primary\" type=\"submit\">Add account and continue</button>"
          "</fieldset></form>";
  body += "<form method=\"post\">" + hidden +
          "<input type=\"hidden\" name=\"action\" value=\"cancel\">"
          "<button class=\"cancel\" type=\"submit\">Cancel</button></form>";
  return page("Sign in - Kestrane", body);
}

std::string errorPage(const std::string& title, const std::string& message) {
  return page(title, "<h1>" + htmlEscape(title) + "</h1><p class=\"error\">" + htmlEscape(message) +
                         "</p>");
}

void registerSignInRoutes(httplib::Server& server, ServiceContext& context) {
  const Options& options = context.options;
  Store& store = context.store;
  auto tokens = std::make_shared<FormTokens>();

  server.Get("/o/oauth2/v2/auth", [&, tokens](const httplib::Request& req, httplib::Response& res) {
    auto params = queryParams(req);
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
    auto again = [&](const std::string& error) {
      sendPage(res, 400, consentPage(request, store.accounts.users(), error, tokens->issue(now)));
    };
    if (action == "cancel") return redirect({{"error", "access_denied"}});
    std::optional<User> user;
    if (action == "choose") {
      if (auto id = wholeNumber(form["user_id"])) user = store.accounts.findUser(*id);
      if (!user) return again("That account does not exist.");
    } else if (action == "add") {
      std::string name(trimSpace(form["name"])), email(trimSpace(form["email"]));
      size_t at = email.find('@');
      if (name.empty() || characterCount(name) > 100)
        return again("Enter a name (up to 100 characters).");
      if (hasControlCharacter(name, false))
        return again("The name must not contain control characters.");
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
    redirect({{"code", store.accounts.issueCode(user->id, request.redirectUri,
                                                now + kCodeLifetimeSeconds)}});
  });
}

}  // namespace kestrane::devservice
