#pragma once
// The shell's own origin as a function of request to response: assets from the embedded table,
// "/api/" forwarded to the service through WinHTTP with its body streamed back. The web view's
// WebResourceRequested handler adapts this to WebView2; tests drive it without one.
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asset_table.h"

namespace kestrane::win {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct PageRequest {
  std::string method = "GET";
  std::string uri;  // as the page asked for it: kestrane-ui://app/path?query
  HeaderList headers;
  std::string body;
  std::stop_token stop;  // a stop closes the service request, ending a wait on the network
};

// The rest of a response body, read as the service sends it.
class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  // Waits for some of the body and copies at most `capacity` bytes; 0 at its end.
  virtual std::expected<std::size_t, std::string> read(char* buffer, std::size_t capacity) = 0;
};

struct PageResponse {
  int status = 200;
  std::string reason = "OK";
  HeaderList headers;
  std::string body;                        // the whole body, when `stream` is empty
  std::unique_ptr<ResponseStream> stream;  // else the body as it arrives

  // "Name: value" lines joined by CRLF, as WebView2 takes them.
  std::string headerText() const;
};

class AppRequestHandler {
 public:
  AppRequestHandler(const AssetTable& assets, std::string serviceUrl)
      : assets_(assets), serviceUrl_(std::move(serviceUrl)) {}

  // Whether the request goes to the service (and so may wait on the network).
  bool isServiceRequest(std::string_view uri) const;
  // Answers a request. A service request blocks until the service's headers have arrived;
  // its body is left in the response's stream.
  PageResponse handle(const PageRequest& request) const;

  const std::string& serviceUrl() const { return serviceUrl_; }

 private:
  PageResponse forward(const PageRequest& request, const std::string& pathAndQuery) const;

  const AssetTable& assets_;
  std::string serviceUrl_;
};

}  // namespace kestrane::win
