#pragma once
// The updater's HTTP client (libcurl): the manifest request and the streamed package download.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "updater/minisign.h"

namespace kestrane::updater {

// The User-Agent product token of the updater.
std::string userAgent();

// "404 Not Found": the status code and its reason phrase.
std::string statusText(long status);

struct HttpResponse {
  long status = 0;
  std::string body;
};

// GET with Accept "application/json"; a transport failure is the error.
std::expected<HttpResponse, std::string> fetchManifest(const std::string& url);

// Called with each received chunk's length and the announced total length, if any.
using ChunkCallback =
    std::function<void(std::size_t chunkLength, std::optional<std::uint64_t> contentLength)>;
using FinishCallback = std::function<void()>;

struct DownloadResult {
  std::uint64_t size = 0;
  Blake2bDigest digest{};
};

// GET with Accept "application/octet-stream", streaming the body into `destination` (created,
// mode 0600) while hashing it. A status outside 200..299 is
// "Download request failed with status: 404 Not Found".
std::expected<DownloadResult, std::string> downloadToFile(const std::string& url,
                                                          const std::filesystem::path& destination,
                                                          const ChunkCallback& onChunk,
                                                          const FinishCallback& onFinish);

}  // namespace kestrane::updater
