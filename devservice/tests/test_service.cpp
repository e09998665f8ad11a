/*
 * Runs the service inside the test process and gives tests the HTTP helpers to talk to it. The
 * constructor binds the port before it starts the serving thread, and the destructor stops the
 * service and joins that thread under a deadline. A sign-in passes through most of the helpers:
 * consentForm builds the form, withFormToken adds a token read from a freshly loaded consent page,
 * submitConsent posts it and returns the redirect, queryValue takes out the code, and signIn
 * exchanges it for an access token. The request methods then send that token as a bearer header. A
 * refused consent or sign-in comes back as an empty string, so callers must check for it.
 */
#include "test_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>

#include "asset_lookup.h"
#include "form.h"
#include "percent_encoding.h"
#include "sign_in.h"

namespace kestrane::devservice::testing {

// Port 0 lets the system choose a free port, so services can run side by side. The in-memory
// database starts empty and leaves no file behind.
Options testOptions() {
  Options options;
  options.port = 0;
  options.dbPath = ":memory:";
  options.agentStepMs = 0;
  options.idleStreamSeconds = 2;
  return options;
}

TestService::TestService(Options options) {
  service_ = std::make_unique<DevService>(std::move(options));
  auto port = service_->bind();
  // Thrown before the thread exists. The destructor does not run for an object whose constructor
  // threw, so a thread started earlier would never be joined.
  if (!port) throw std::runtime_error(port.error());
  port_ = *port;
  thread_ = std::thread([this] { service_->serve(); });
}

// A request handler that never returns (a fault a test found, such as a walk without end) would
// hold the service's stop for ever: the test process then ends at this deadline, failed, instead
// of waiting for CTest's limit.
constexpr auto kStopDeadline = std::chrono::seconds(30);

TestService::~TestService() {
  std::promise<void> stopped;
  // Armed before stop() is called and released only after the service is destroyed, so a hang in
  // any of the three shutdown steps is covered.
  std::thread watchdog([done = stopped.get_future()] {
    if (done.wait_for(kStopDeadline) == std::future_status::ready) return;
    std::cerr << "The service did not stop within " << kStopDeadline.count()
              << " s: a request handler is stuck. Ending the test process." << std::endl;
    // Ends the process without running destructors or exit handlers, which could wait on the stuck
    // handler in turn.
    std::_Exit(1);
  });
  service_->stop();
  // The thread is still inside serve() on this service, so it has to finish before the service is
  // destroyed.
  thread_.join();
  service_.reset();
  stopped.set_value();
  watchdog.join();
}

httplib::Client TestService::client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(10, 0);
  return client;
}

std::string queryValue(const std::string& url, const std::string& name) {
  size_t q = url.find('?');
  if (q == std::string::npos) return {};
  auto params = parseForm(url.substr(q + 1));
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// The redirect and state are encoded here, but `extra` is appended as it is, so callers must
// encode its values themselves, as in "email=cleo%40example.com".
std::string consentForm(const std::string& action, const std::string& extra,
                        const std::string& redirect, const std::string& state) {
  return "client_id=kestrane-dev&redirect_uri=" + percentEncode(redirect) +
         "&response_type=code&scope=openid+email+profile&state=" + percentEncode(state) +
         "&action=" + action + (extra.empty() ? "" : "&" + extra);
}

// Returns all that arrives until the service closes the connection. The request should therefore
// ask for "Connection: close"; otherwise the last read waits for the 5 s timeout.
std::string rawExchange(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};
  }
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  for (size_t sent = 0; sent < request.size();) {
    // send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
    // turns a closed connection into an error result instead of a signal that would end the
    // process.
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the service may answer and close before it has read everything
    sent += static_cast<size_t>(n);
  }
  std::string response;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) response.append(buffer, n);
  ::close(fd);
  return response;
}

std::string consentToken(int port) {
  httplib::Client client("127.0.0.1", port);
  auto page =
      client.Get("/o/oauth2/v2/auth?client_id=kestrane-dev&response_type=code&redirect_uri=" +
                 percentEncode(kWebRedirect));
  if (!page) return {};
  // The token is cut out of the page's text, so the field must be written with exactly these
  // attributes in this order; otherwise the result is empty.
  const std::string marker = "name=\"form_token\" value=\"";
  size_t at = page->body.find(marker);
  if (at == std::string::npos) return {};
  at += marker.size();
  return page->body.substr(at, page->body.find('"', at) - at);
}

std::string withFormToken(int port, const std::string& form) {
  return form + "&form_token=" + percentEncode(consentToken(port));
}

// Over a plain socket: the HTTP client library decodes the Location header it reads.
std::string submitConsent(int port, const std::string& raw) {
  // A form that already has a token is posted unchanged, which lets a test send a token of its own
  // choosing.
  std::string form = raw.find("form_token=") == std::string::npos ? withFormToken(port, raw) : raw;
  std::string response =
      rawExchange(port,
                  "POST /o/oauth2/v2/auth HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n"
                  "Content-Length: " +
                      std::to_string(form.size()) + "\r\n\r\n" + form);
  if (!response.starts_with("HTTP/1.1 302")) return {};
  size_t at = response.find("\r\nLocation: ");
  if (at == std::string::npos) return {};
  // 12 is the length of the searched text: two characters of line break and ten of "Location: ".
  at += 12;
  return response.substr(at, response.find("\r\n", at) - at);
}

std::string TestService::signIn(const std::string& accountName, const std::string& email) {
  auto c = client();
  auto location = submitConsent(port_, consentForm("add", "name=" + percentEncode(accountName) +
                                                              "&email=" + percentEncode(email)));
  // Adding an account whose e-mail is taken gives no redirect, so a repeated sign-in ends up here.
  // If this fails too, the code stays empty and the exchange below is refused.
  if (location.empty()) {
    // The account exists already: choose it.
    for (const auto& user : service_->store().accounts.users())
      if (user.email == email)
        location =
            submitConsent(port_, consentForm("choose", "user_id=" + std::to_string(user.id)));
  }
  std::string code = queryValue(location, "code");
  Json request = {{"code", code}, {"redirect_uri", kWebRedirect}};
  auto res = c.Post("/api/auth/google", request.dump(), "application/json");
  if (!res || res->status != 200) return {};
  return Json::parse(res->body).at("access_token").get<std::string>();
}

namespace {

// An empty token sends no header at all, which is how tests make a request without signing in.
httplib::Headers auth(const std::string& token) {
  if (token.empty()) return {};
  return {{"Authorization", "Bearer " + token}};
}

}  // namespace

httplib::Result TestService::get(const std::string& path, const std::string& token) const {
  return client().Get(path, auth(token));
}
httplib::Result TestService::post(const std::string& path, const std::string& token,
                                  const std::string& body) const {
  return client().Post(path, auth(token), body, "application/json");
}
httplib::Result TestService::patch(const std::string& path, const std::string& token,
                                   const std::string& body) const {
  return client().Patch(path, auth(token), body, "application/json");
}
httplib::Result TestService::del(const std::string& path, const std::string& token) const {
  return client().Delete(path, auth(token));
}

// No response gives null, and a body that is not JSON gives a discarded value instead of an
// exception, so a bad answer shows up in the test's own checks.
Json body(const httplib::Result& result) {
  if (!result) return Json();
  return Json::parse(result->body, nullptr, false);
}

}  // namespace kestrane::devservice::testing
