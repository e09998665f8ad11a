// The GET of the updater's HTTP client on Windows (WinHTTP).
#include "updater/http.h"

#include <vector>

#include "updater/winhttp_client.h"

namespace kestrane::updater {

std::expected<void, std::string> httpGet(const std::string& url, const HttpSettings& http,
                                         const char* accept, bool /*decoded*/,
                                         const HttpReceiver& receiver) {
  // WinHTTP asks for no content coding: the body always comes as sent.
  auto request = WinHttpRequest::open(url, {"GET", http.userAgent, true, http.stop});
  if (!request) return std::unexpected(request.error());
  if (auto added = (*request)->addHeader("Accept", accept); !added)
    return std::unexpected(added.error());
  if (auto sent = (*request)->send(); !sent) return std::unexpected(sent.error());
  if (auto taken =
          receiver.onResponse(static_cast<long>((*request)->status()), (*request)->contentLength());
      !taken)
    return taken;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    auto n = (*request)->readSome(buffer.data(), buffer.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    if (auto taken = receiver.onChunk(std::span<const char>(buffer.data(), *n)); !taken)
      return taken;
  }
}

}  // namespace kestrane::updater
