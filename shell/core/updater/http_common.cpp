// The updater's requests over the platform's GET (libcurl, WinHTTP): the manifest, the package
// download, the product token and the status texts.
#include <utility>
#include <vector>

#include "guarded_callback.h"
#include "updater/file.h"
#include "updater/http.h"

namespace kestrane::updater {

namespace {
// Bytes per write of a downloaded package.
constexpr std::size_t kWriteSize = 256 * 1024;
}  // namespace

std::string userAgent(std::string_view version) {
  return "kestrane-updater/" + std::string(version);
}

// A code missing from the table gives the bare number: 599 becomes "599".
std::string statusText(long status) {
  static const std::pair<long, const char*> reasons[] = {{200, "OK"},
                                                         {201, "Created"},
                                                         {202, "Accepted"},
                                                         {204, "No Content"},
                                                         {206, "Partial Content"},
                                                         {300, "Multiple Choices"},
                                                         {301, "Moved Permanently"},
                                                         {302, "Found"},
                                                         {303, "See Other"},
                                                         {304, "Not Modified"},
                                                         {307, "Temporary Redirect"},
                                                         {308, "Permanent Redirect"},
                                                         {400, "Bad Request"},
                                                         {401, "Unauthorized"},
                                                         {402, "Payment Required"},
                                                         {403, "Forbidden"},
                                                         {404, "Not Found"},
                                                         {405, "Method Not Allowed"},
                                                         {406, "Not Acceptable"},
                                                         {408, "Request Timeout"},
                                                         {409, "Conflict"},
                                                         {410, "Gone"},
                                                         {411, "Length Required"},
                                                         {412, "Precondition Failed"},
                                                         {413, "Payload Too Large"},
                                                         {414, "URI Too Long"},
                                                         {415, "Unsupported Media Type"},
                                                         {416, "Range Not Satisfiable"},
                                                         {418, "I'm a teapot"},
                                                         {429, "Too Many Requests"},
                                                         {451, "Unavailable For Legal Reasons"},
                                                         {500, "Internal Server Error"},
                                                         {501, "Not Implemented"},
                                                         {502, "Bad Gateway"},
                                                         {503, "Service Unavailable"},
                                                         {504, "Gateway Timeout"},
                                                         {505, "HTTP Version Not Supported"}};
  std::string text = std::to_string(status);
  for (const auto& [code, reason] : reasons)
    if (code == status) return text + " " + reason;
  return text;
}

// The status is handed back without being judged: a 404 with a body is a successful fetch here,
// and the caller has to look at the status. On an error the partly filled response is dropped.
std::expected<HttpResponse, std::string> fetchManifest(const std::string& url,
                                                       const HttpSettings& http) {
  HttpResponse response;
  HttpReceiver receiver;
  receiver.onResponse = [&](long status, std::optional<std::uint64_t>) {
    response.status = status;
    return std::expected<void, std::string>();
  };
  // The manifest may come compressed; the cap counts the decoded bytes.
  receiver.onChunk = [&](std::span<const char> chunk) -> std::expected<void, std::string> {
    // Tested before the append, so the body never grows beyond 1048576 bytes. A manifest of
    // exactly that size passes; one more byte ends the transfer.
    if (response.body.size() + chunk.size() > kMaxManifestSize)
      return std::unexpected("the update manifest is larger than " +
                             std::to_string(kMaxManifestSize / 1024) + " KiB");
    response.body.append(chunk.data(), chunk.size());
    return {};
  };
  if (auto got = httpGet(url, http, "application/json", true, receiver); !got)
    return std::unexpected(got.error());
  return response;
}

// Control runs through httpGet: onResponse judges the status and creates the file, onChunk gathers
// and writes the body, and after the transfer the rest is flushed and the file closed. The lambdas
// share the locals below by reference, which works because httpGet returns before they go out of
// scope. An error once the file exists closes it but does not delete it, so the destination may
// hold part of a body.
std::expected<DownloadResult, std::string> downloadToFile(const std::string& url,
                                                          const HttpSettings& http,
                                                          const std::filesystem::path& destination,
                                                          const ChunkCallback& onChunk,
                                                          const FinishCallback& onFinish) {
  // The shift turns bytes into whole MiB, rounded down: the default limit of 512 << 20 reads as
  // "512 MiB".
  auto tooLarge = [&] {
    return std::unexpected("the update package is larger than " +
                           std::to_string(http.maxDownloadSize >> 20) + " MiB");
  };
  // Holds no descriptor until onResponse has accepted the response.
  FileDescriptor file;
  std::optional<std::uint64_t> total;
  DownloadResult result;
  HttpReceiver receiver;
  receiver.onResponse =
      [&](long status,
          std::optional<std::uint64_t> contentLength) -> std::expected<void, std::string> {
    // Comes before the file is created, so an error page is not stored and a refused status leaves
    // nothing at the destination.
    if (status < 200 || status > 299)
      return std::unexpected("Download request failed with status: " + statusText(status));
    total = contentLength;
    // Refuses an oversized package before any of it is stored. The announcement may be absent or
    // too low, so onChunk counts the received bytes as well.
    if (total && *total > http.maxDownloadSize) return tooLarge();
    // Fails when the destination already exists, so an older file is not overwritten or appended
    // to.
    auto created = FileDescriptor::createNew(destination);
    if (!created) return std::unexpected(created.error());
    file = std::move(*created);
    return {};
  };
  // The transfer hands the body over in small pieces (16 KiB from libcurl): they reach the file
  // in writes of kWriteSize.
  std::vector<char> pending;
  // Emptied even when the write failed, so the same bytes are not written twice. The vector keeps
  // its capacity for the next round.
  auto flush = [&]() -> std::expected<void, std::string> {
    if (pending.empty()) return {};
    auto written = file.writeAll(pending);
    pending.clear();
    if (!written) return std::unexpected(written.error());
    return {};
  };
  receiver.onChunk = [&](std::span<const char> chunk) -> std::expected<void, std::string> {
    // The size counts received bytes, including those still pending, so the limit holds no matter
    // how much has reached the file. A body of exactly the limit is accepted.
    if (result.size + chunk.size() > http.maxDownloadSize) return tooLarge();
    // A large chunk may skip the buffer only when nothing is pending; otherwise it would land in
    // the file ahead of earlier bytes.
    if (pending.empty() && chunk.size() >= kWriteSize) {
      if (auto written = file.writeAll(chunk); !written) return std::unexpected(written.error());
    } else {
      // With pieces of 16 KiB, the sixteenth brings the buffer to 256 KiB and sets off one write.
      pending.insert(pending.end(), chunk.begin(), chunk.end());
      if (pending.size() >= kWriteSize)
        if (auto flushed = flush(); !flushed) return flushed;
    }
    result.size += chunk.size();
    if (onChunk) {
      std::optional<std::string> failed;
      // An exception from the progress callback becomes an error that ends the transfer, instead
      // of leaving through httpGet. By now the chunk has been counted and written or buffered.
      guardCallback([&] { onChunk(chunk.size(), total); },
                    [&](const std::string& what) { failed = what; });
      if (failed) return std::unexpected("the transfer failed: " + *failed);
    }
    return {};
  };
  // The signature covers the bytes as sent: nothing is inflated before it has been checked.
  if (auto got = httpGet(url, http, "application/octet-stream", false, receiver); !got)
    return std::unexpected(got.error());
  // Writes what is left below kWriteSize: a body of 600 KiB in pieces of 16 KiB leaves 88 KiB
  // after two full writes.
  if (auto flushed = flush(); !flushed) return std::unexpected(flushed.error());
  // Closing can report a delayed write error, so it comes before onFinish, which is called only
  // once the file is written and closed.
  if (auto closed = file.close(); !closed) return std::unexpected(closed.error());
  if (onFinish) onFinish();
  return result;
}

}  // namespace kestrane::updater
