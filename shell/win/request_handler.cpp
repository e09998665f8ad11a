#include "request_handler.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "app_config.h"
#include "app_request.h"
#include "service_forwarding.h"
#include "updater/http.h"
#include "updater/winhttp_client.h"

namespace kestrane::win {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

PageResponse complete(int status, std::string reason, std::string contentType, std::string body) {
  PageResponse response;
  response.status = status;
  response.reason = std::move(reason);
  response.headers = {{"Content-Type", std::move(contentType)}};
  response.body = std::move(body);
  return response;
}

// The service's body as it arrives. A body that ends before the length its headers gave (the
// connection closed mid-body, which some WinHTTP builds report as a plain end) fails its read,
// so that a truncated answer never passes for a complete one.
class ServiceStream : public ResponseStream {
 public:
  ServiceStream(std::unique_ptr<updater::WinHttpRequest> request,
                std::optional<std::uint64_t> length)
      : request_(std::move(request)), length_(length) {}
  std::expected<std::size_t, std::string> read(char* buffer, std::size_t capacity) override {
    auto n = request_->readSome(buffer, capacity);
    if (!n) return n;
    received_ += *n;
    if (*n == 0 && length_ && received_ < *length_)
      return std::unexpected("the service's answer ended after " + std::to_string(received_) +
                             " of its " + std::to_string(*length_) + " bytes");
    return n;
  }

 private:
  std::unique_ptr<updater::WinHttpRequest> request_;
  std::optional<std::uint64_t> length_;
  std::uint64_t received_ = 0;
};

}  // namespace

std::string PageResponse::headerText() const {
  std::string text;
  for (const auto& [name, value] : headers) {
    if (!text.empty()) text += "\r\n";
    text += name + ": " + value;
  }
  return text;
}

bool AppRequestHandler::isServiceRequest(std::string_view uri) const {
  return routeAppUri(uri).kind == AppRequestRoute::Kind::Service;
}

PageResponse AppRequestHandler::handle(const PageRequest& request) const {
  AppRequestRoute route = routeAppUri(request.uri);
  switch (route.kind) {
    case AppRequestRoute::Kind::UnknownHost:
      return complete(404, "Not Found", "text/plain; charset=utf-8",
                      "unknown host " + route.target);
    case AppRequestRoute::Kind::Service:
      return forward(request, route.target);
    case AppRequestRoute::Kind::Asset:
      break;
  }
  auto stored = assets_.lookup(route.target);
  if (!stored) return complete(404, "Not Found", "text/plain; charset=utf-8", stored.error());
  // WebView2 decodes no Content-Encoding on the answers the host makes: the Windows build embeds
  // its assets as the files hold them, and serves those bytes.
  if (stored->compressed)
    return complete(500, "Internal Server Error", "text/plain; charset=utf-8",
                    "asset " + stored->key + " is stored compressed");
  return complete(200, "OK", stored->contentType, std::string(stored->bytes));
}

PageResponse AppRequestHandler::forward(const PageRequest& request,
                                        const std::string& pathAndQuery) const {
  auto unreachable = [this](const std::string& reason) {
    return complete(502, "Bad Gateway", "application/json",
                    unreachableServiceBody(serviceUrl_, reason));
  };
  // A redirect goes back to the page as it is; the forwarder never follows one to another host.
  auto opened = updater::WinHttpRequest::open(
      serviceUrl_ + pathAndQuery,
      {request.method, "Kestrane/" + std::string(kVersion), false, request.stop});
  if (!opened) return unreachable(opened.error());
  auto& out = **opened;
  for (const auto& [name, value] : request.headers) {
    bool forwarded = std::any_of(kForwardedHeaders.begin(), kForwardedHeaders.end(),
                                 [&](const char* allowed) { return sameName(name, allowed); });
    if (!forwarded) continue;
    if (auto added = out.addHeader(name, value); !added)
      return complete(400, "Bad Request", "application/json", unreadableRequestBody(added.error()));
  }
  if (auto sent = out.send(request.body); !sent) return unreachable(sent.error());

  PageResponse response;
  response.status = static_cast<int>(out.status());
  response.reason = out.reason();
  response.headers.emplace_back("Cache-Control", "no-store");
  if (auto type = out.header(L"Content-Type")) response.headers.emplace_back("Content-Type", *type);
  // A HEAD answer, 204 and 304 carry no body whatever their Content-Length says.
  bool bodyless = request.method == "HEAD" || response.status == 204 || response.status == 304;
  std::optional<std::uint64_t> length;
  if (!bodyless) length = out.contentLength();
  response.stream = std::make_unique<ServiceStream>(std::move(*opened), length);
  return response;
}

}  // namespace kestrane::win
