#pragma once
// Test helpers: the service running in this process on a free port, a client for it, and the
// sign-in round trip that gives a bearer token.
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "agent.h"
#include "dev_service.h"
#include "store.h"

namespace kestrane::devservice::testing {

using Json = nlohmann::json;

constexpr const char* kWebRedirect = "http://127.0.0.1:3000/auth/callback";

Options testOptions();

class TestService {
 public:
  explicit TestService(Options options = testOptions());
  ~TestService();

  DevService& service() { return *service_; }
  int port() const { return port_; }
  httplib::Client client() const;

  // Runs the whole sign-in as a browser would and returns the access token.
  std::string signIn(const std::string& accountName, const std::string& email);

  httplib::Result get(const std::string& path, const std::string& token) const;
  httplib::Result post(const std::string& path, const std::string& token,
                       const std::string& body) const;
  httplib::Result patch(const std::string& path, const std::string& token,
                        const std::string& body) const;
  httplib::Result del(const std::string& path, const std::string& token) const;

 private:
  std::unique_ptr<DevService> service_;
  int port_ = 0;
  std::thread thread_;
};

// The query member `name` of a URL, decoded; empty when absent.
std::string queryValue(const std::string& url, const std::string& name);
// A form token from a freshly opened consent page.
std::string consentToken(int port);
// The form with a fresh form token added.
std::string withFormToken(int port, const std::string& form);
// Performs the consent form's POST (with a fresh form token unless the form has one) and
// returns the redirect location.
std::string submitConsent(int port, const std::string& form);
std::string consentForm(const std::string& action, const std::string& extra,
                        const std::string& redirect = kWebRedirect,
                        const std::string& state = "xyz");

Json body(const httplib::Result& result);

// Runs `f` with the service's database in one committed change.
template <typename F>
auto changeDatabase(DevService& service, F&& f) {
  auto scope = service.store().db.change();
  auto result = f(scope);
  scope.commit();
  return result;
}

// Sends raw bytes over a new connection and returns everything the service answers until it
// closes the connection (or 5 s pass).
std::string rawExchange(int port, const std::string& request);

}  // namespace kestrane::devservice::testing
