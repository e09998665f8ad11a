// The updater's HTTP client on Windows (WinHTTP): the manifest request and the streamed
// package download, with the same answers as the libcurl client.
#include "updater/http.h"

#include <vector>

#include "guarded_callback.h"
#include "updater/file.h"
#include "updater/winhttp_client.h"

namespace kestrane::updater {

namespace {

std::expected<std::unique_ptr<WinHttpRequest>, std::string> sendGet(const std::string& url,
                                                                    const HttpSettings& http,
                                                                    const char* accept) {
  auto request = WinHttpRequest::open(url, {"GET", http.userAgent, true, http.stop});
  if (!request) return std::unexpected(request.error());
  if (auto added = (*request)->addHeader("Accept", accept); !added)
    return std::unexpected(added.error());
  if (auto sent = (*request)->send(); !sent) return std::unexpected(sent.error());
  return request;
}

}  // namespace

std::expected<HttpResponse, std::string> fetchManifest(const std::string& url,
                                                       const HttpSettings& http) {
  // WinHTTP asks for no content coding here, so the cap counts the bytes as sent.
  auto request = sendGet(url, http, "application/json");
  if (!request) return std::unexpected(request.error());
  HttpResponse response;
  response.status = static_cast<long>((*request)->status());
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto n = (*request)->readSome(buffer.data(), buffer.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (response.body.size() + *n > kMaxManifestSize)
      return std::unexpected("the update manifest is larger than " +
                             std::to_string(kMaxManifestSize / 1024) + " KiB");
    response.body.append(buffer.data(), *n);
  }
  return response;
}

std::expected<DownloadResult, std::string> downloadToFile(const std::string& url,
                                                          const HttpSettings& http,
                                                          const std::filesystem::path& destination,
                                                          const ChunkCallback& onChunk,
                                                          const FinishCallback& onFinish) {
  auto request = sendGet(url, http, "application/octet-stream");
  if (!request) return std::unexpected(request.error());
  long status = static_cast<long>((*request)->status());
  if (status < 200 || status > 299)
    return std::unexpected("Download request failed with status: " + statusText(status));
  auto file = FileDescriptor::createNew(destination);
  if (!file) return std::unexpected(file.error());
  auto total = (*request)->contentLength();
  if (total && *total > http.maxDownloadSize)
    return std::unexpected("the update package is larger than " +
                           std::to_string(http.maxDownloadSize >> 20) + " MiB");
  std::vector<char> buffer(256 * 1024);
  DownloadResult result;
  for (;;) {
    auto n = (*request)->readSome(buffer.data(), buffer.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (result.size + *n > http.maxDownloadSize)
      return std::unexpected("the update package is larger than " +
                             std::to_string(http.maxDownloadSize >> 20) + " MiB");
    if (auto written = file->writeAll(std::span<const char>(buffer.data(), *n)); !written)
      return std::unexpected(written.error());
    result.size += *n;
    if (onChunk) {
      std::optional<std::string> failed;
      guardCallback([&] { onChunk(*n, total); }, [&](const std::string& what) { failed = what; });
      if (failed) return std::unexpected("the transfer failed: " + *failed);
    }
  }
  if (auto closed = file->close(); !closed) return std::unexpected(closed.error());
  if (onFinish) onFinish();
  return result;
}

}  // namespace kestrane::updater
