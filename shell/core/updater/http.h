#pragma once
// The updater's HTTP client: the manifest request and the streamed package download, written
// once over the GET of the platform's client (libcurl, or WinHTTP on Windows).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

namespace kestrane::updater {

// The User-Agent product token of the updater: "kestrane-updater/" and the running version.
std::string userAgent(std::string_view version);

// The largest manifest accepted, counted after any content decoding.
inline constexpr std::size_t kMaxManifestSize = 1024 * 1024;
// The largest update package accepted: far above any release (a few MiB), far below what
// would fill a temporary folder.
inline constexpr std::uint64_t kMaxPackageSize = std::uint64_t{512} << 20;

// What every request of the updater carries.
struct HttpSettings {
  std::string userAgent;
  std::stop_token stop;  // a requested stop aborts the transfer
  std::uint64_t maxDownloadSize = kMaxPackageSize;
};
inline constexpr const char* kCancelled = "the update was cancelled";

// "404 Not Found": the status code and its reason phrase.
std::string statusText(long status);

struct HttpResponse {
  long status = 0;
  std::string body;
};

// GET with Accept "application/json"; a transport failure, or a body beyond kMaxManifestSize
// once decoded, is the error.
std::expected<HttpResponse, std::string> fetchManifest(const std::string& url,
                                                       const HttpSettings& http);

// Called with each received chunk's length and the announced total length, if any.
using ChunkCallback =
    std::function<void(std::size_t chunkLength, std::optional<std::uint64_t> contentLength)>;
using FinishCallback = std::function<void()>;

struct DownloadResult {
  std::uint64_t size = 0;
};

// What a GET hands on as it arrives. An error that either returns ends the transfer with it.
struct HttpReceiver {
  // Once, with the final response's status and announced length, before any of its body.
  std::function<std::expected<void, std::string>(long status,
                                                 std::optional<std::uint64_t> contentLength)>
      onResponse;
  std::function<std::expected<void, std::string>(std::span<const char> chunk)> onChunk;
};

// The platform's GET with Accept `accept`, following redirects. `decoded`: the body may come
// content-encoded and is decoded; otherwise it is taken as sent. A transport failure (or a stop:
// kCancelled) is the error.
std::expected<void, std::string> httpGet(const std::string& url, const HttpSettings& http,
                                         const char* accept, bool decoded,
                                         const HttpReceiver& receiver);

// GET with Accept "application/octet-stream", streaming the body into `destination` (created,
// mode 0600). The body is stored as sent, never content-decoded. A status
// outside 200..299 is "Download request failed with status: 404 Not Found". A body announced
// or grown beyond http.maxDownloadSize stops the transfer at once.
std::expected<DownloadResult, std::string> downloadToFile(const std::string& url,
                                                          const HttpSettings& http,
                                                          const std::filesystem::path& destination,
                                                          const ChunkCallback& onChunk,
                                                          const FinishCallback& onFinish);

}  // namespace kestrane::updater
