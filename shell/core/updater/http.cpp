#include "updater/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

#include "guarded_callback.h"
#include "updater/file.h"

namespace kestrane::updater {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct Request {
  CurlHandle curl;
  HeaderList headers;
  std::stop_token stop;
  char error[CURL_ERROR_SIZE] = {};
  std::optional<std::string> callbackFailure;  // what a callback threw, which ended the transfer
};

// libcurl is C: no exception may unwind through it. Each callback runs its body here; an
// exception ends the transfer with `abort` as the callback's answer, and its text is kept for
// the transfer's error.
template <typename Result, typename Body>
Result guardCurlCallback(Request& request, Result abort, Body&& body) noexcept {
  Result result = abort;
  guardCallback([&] { result = body(); },
                [&](const std::string& what) { request.callbackFailure = what; });
  return result;
}

// Called by libcurl about once a second even while no data moves.
int abortWhenStopped(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto* r = static_cast<Request*>(userdata);
  return guardCurlCallback(*r, 1, [r] { return r->stop.stop_requested() ? 1 : 0; });
}

std::expected<std::unique_ptr<Request>, std::string> makeRequest(const std::string& url,
                                                                 const HttpSettings& http,
                                                                 const char* accept) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto r = std::make_unique<Request>();
  r->stop = http.stop;
  r->curl.reset(curl_easy_init());
  if (!r->curl) return std::unexpected("failed to create an HTTP client");
  r->headers.reset(curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str()));
  CURL* c = r->curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, r->headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, http.userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, r->error);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, abortWhenStopped);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, r.get());
  return r;
}

std::string transportError(CURLcode code, const Request& r) {
  if (r.callbackFailure) return "the transfer failed: " + *r.callbackFailure;
  if (r.stop.stop_requested()) return kCancelled;
  std::string text = "error sending request for url: ";
  text += r.error[0] ? r.error : curl_easy_strerror(code);
  return text;
}

struct DownloadState {
  Request* request;
  const FileDescriptor* file;
  const ChunkCallback* onChunk;
  std::uint64_t maxSize;
  std::uint64_t size = 0;
  long failedStatus = 0;
  std::string writeError;
};

size_t writeChunk(DownloadState* s, char* data, size_t length) {
  CURL* curl = s->request->curl.get();
  if (s->size == 0 && s->failedStatus == 0) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      s->failedStatus = status;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  curl_off_t announced = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (s->size + length > s->maxSize ||
      (announced >= 0 && static_cast<std::uint64_t>(announced) > s->maxSize)) {
    s->writeError =
        "the update package is larger than " + std::to_string(s->maxSize >> 20) + " MiB";
    return CURL_WRITEFUNC_ERROR;
  }
  std::span chunk(data, length);
  if (auto written = s->file->writeAll(chunk); !written) {
    s->writeError = written.error();
    return CURL_WRITEFUNC_ERROR;
  }
  s->size += length;
  if (*s->onChunk)
    (*s->onChunk)(length, announced >= 0 ? std::optional<std::uint64_t>(announced) : std::nullopt);
  return length;
}

size_t writeToFile(char* data, size_t, size_t length, void* userdata) noexcept {
  auto* s = static_cast<DownloadState*>(userdata);
  return guardCurlCallback(*s->request, size_t{CURL_WRITEFUNC_ERROR},
                           [&] { return writeChunk(s, data, length); });
}

struct ManifestBody {
  Request* request;
  std::string text;
  bool tooLarge = false;
};

size_t appendToManifest(char* data, size_t, size_t length, void* userdata) noexcept {
  auto* body = static_cast<ManifestBody*>(userdata);
  return guardCurlCallback(*body->request, size_t{CURL_WRITEFUNC_ERROR}, [&]() -> size_t {
    if (body->text.size() + length > kMaxManifestSize) {
      body->tooLarge = true;
      return CURL_WRITEFUNC_ERROR;
    }
    body->text.append(data, length);
    return length;
  });
}

}  // namespace

std::expected<HttpResponse, std::string> fetchManifest(const std::string& url,
                                                       const HttpSettings& http) {
  auto request = makeRequest(url, http, "application/json");
  if (!request) return std::unexpected(request.error());
  ManifestBody body{request->get()};
  CURL* c = (*request)->curl.get();
  // The manifest may come compressed; the cap counts the decoded bytes.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendToManifest);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  if (CURLcode code = curl_easy_perform(c); code != CURLE_OK) {
    if (body.tooLarge)
      return std::unexpected("the update manifest is larger than " +
                             std::to_string(kMaxManifestSize / 1024) + " KiB");
    return std::unexpected(transportError(code, **request));
  }
  HttpResponse response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(body.text);
  return response;
}

std::expected<DownloadResult, std::string> downloadToFile(const std::string& url,
                                                          const HttpSettings& http,
                                                          const std::filesystem::path& destination,
                                                          const ChunkCallback& onChunk,
                                                          const FinishCallback& onFinish) {
  auto request = makeRequest(url, http, "application/octet-stream");
  if (!request) return std::unexpected(request.error());
  auto file = FileDescriptor::createNew(destination);
  if (!file) return std::unexpected(file.error());
  CURL* c = (*request)->curl.get();
  DownloadState state{request->get(), &*file, &onChunk, http.maxDownloadSize};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeToFile);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
  // The signature covers the bytes as sent: nothing is inflated before it has been checked.
  curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  CURLcode code = curl_easy_perform(c);
  auto closed = file->close();
  if (state.failedStatus == 0 && code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) state.failedStatus = status;  // an empty body
  }
  if (state.failedStatus != 0)
    return std::unexpected("Download request failed with status: " +
                           statusText(state.failedStatus));
  if (!state.writeError.empty()) return std::unexpected(state.writeError);
  if (code != CURLE_OK) return std::unexpected(transportError(code, **request));
  if (!closed) return std::unexpected(closed.error());
  if (onFinish) onFinish();
  return DownloadResult{state.size};
}

}  // namespace kestrane::updater
