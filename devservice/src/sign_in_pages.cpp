// The sign-in stand-in's pages: the consent page and the error page, with their style.
#include "sign_in.h"

namespace kestrane::devservice {

namespace {

// Placed inside the page itself, so that no stylesheet has to be served. It goes in unescaped and
// must not contain a closing style tag.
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

// Carries the authorization request through the form, since the POST handler rebuilds it from the
// body. The names must match those that readRequest looks up.
std::string hiddenFields(const AuthorizationRequest& request, const std::string& formToken) {
  std::string out;
  // Values can come from the query and are escaped; names are literals from the calls below and go
  // in as they are.
  auto field = [&](const char* name, const std::string& value) {
    out += "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" +
           htmlEscape(value) + "\">";
  };
  field("client_id", request.clientId);
  field("redirect_uri", request.redirectUri);
  field("response_type", request.responseType);
  field("scope", request.scope);
  // Left out when the client sent none, so that hasState is still false after the POST.
  if (request.hasState) field("state", request.state);
  field("form_token", formToken);
  return out;
}

// The title is escaped here but the body is inserted as markup, so callers must escape the text
// they put into it.
std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>" +
         htmlEscape(title) + "</title><style>" + kStyle + "</style></head><body><main>" + body +
         "</main></body></html>";
}

}  // namespace

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte keeps UTF-8 intact, because the five characters are ASCII and do not occur
  // inside a longer sequence. Each input byte is handled once, so the "&" of an added entity is
  // not escaped again: "<&" becomes "&lt;&amp;".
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
      // Both kinds of quotes are replaced, so the result also fits inside a quoted attribute.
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

// Builds one form per account, one to add an account and one to cancel. The hidden action field
// tells the POST handler which was sent. The forms name no target, so the browser posts to the
// address the page came from. Without users, the last two forms remain.
std::string consentPage(const AuthorizationRequest& request, const std::vector<User>& users,
                        const std::string& error, const std::string& formToken) {
  // Shared by all the forms, so they carry the same token whichever is sent.
  std::string hidden = hiddenFields(request, formToken);
  std::string body =
      "<h1>Choose an account</h1><p>to continue to <strong>Kestrane</strong>. This is the "
      "development stand-in for Google sign-in.</p>";
  if (!error.empty()) body += "<p class=\"error\" role=\"alert\">" + htmlEscape(error) + "</p>";
  for (const auto& user : users) {
    // Name and e-mail were typed in by someone when the account was added, so both are escaped;
    // the id is a number and needs no escaping.
    body += "<form method=\"post\">" + hidden +
            "<input type=\"hidden\" name=\"action\" value=\"choose\">"
            "<input type=\"hidden\" name=\"user_id\" value=\"" +
            std::to_string(user.id) +
            "\"><button class=\"account\" type=\"submit\">"
            "<span class=\"name\">" +
            htmlEscape(user.name) + "</span><span class=\"email\">" + htmlEscape(user.email) +
            "</span></button></form>";
  }
  // The required and maxlength attributes give early feedback in the browser; the handler checks
  // the values again. After an error the fields come back empty, since no typed values are passed
  // in.
  body += "<form method=\"post\">" + hidden +
          "<input type=\"hidden\" name=\"action\" value=\"add\"><fieldset>"
          "<legend>Add a local account</legend>"
          "<label for=\"name\">Name</label><input id=\"name\" name=\"name\" required "
          "maxlength=\"100\">"
          "<label for=\"email\">E-mail</label><input id=\"email\" name=\"email\" type=\"email\" "
          "required maxlength=\"200\">"
          "<button class=\"primary\" type=\"submit\">Add account and continue</button>"
          "</fieldset></form>";
  // A form of its own, because the required fields of the form above would keep the browser from
  // submitting while they are empty.
  body += "<form method=\"post\">" + hidden +
          "<input type=\"hidden\" name=\"action\" value=\"cancel\">"
          "<button class=\"cancel\" type=\"submit\">Cancel</button></form>";
  return page("Sign in - Kestrane", body);
}

std::string errorPage(const std::string& title, const std::string& message) {
  // The title is escaped here for the heading and again, separately, by page() for the title
  // element; passing it on already escaped would show entities in the browser's tab.
  return page(title, "<h1>" + htmlEscape(title) + "</h1><p class=\"error\">" + htmlEscape(message) +
                         "</p>");
}

}  // namespace kestrane::devservice
