#pragma once
// The stand-in for Google's authorization page: checks of the request, the consent page.
#include <string>
#include <string_view>
#include <vector>

#include "accounts.h"

namespace kestrane::devservice {

// Registered callback addresses: http on 127.0.0.1 or localhost (any port) with the path
// "/auth/callback", plus the exact addresses given with --redirect-uri.
bool isRegisteredRedirect(std::string_view uri, const std::vector<std::string>& extra);

std::string htmlEscape(std::string_view text);

struct AuthorizationRequest {
  std::string clientId;
  std::string redirectUri;
  std::string responseType;
  std::string scope;
  std::string state;
  bool hasState = false;
};

// `formToken` goes into every form: a POST without a token that this service issued is refused.
std::string consentPage(const AuthorizationRequest& request, const std::vector<User>& users,
                        const std::string& error, const std::string& formToken);
std::string errorPage(const std::string& title, const std::string& message);

}  // namespace kestrane::devservice
