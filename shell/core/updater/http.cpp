// The GET of the updater's HTTP client on libcurl.
#include "updater/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

#include "guarded_callback.h"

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

// Kept on the heap because libcurl holds raw pointers to the error buffer and to the request
// itself; handing the unique_ptr from makeRequest to httpGet leaves both addresses unchanged.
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
  // Starts as the abort answer, so a body that throws before it has produced a result still ends
  // the transfer.
  Result result = abort;
  guardCallback([&] { result = body(); },
                [&](const std::string& what) { request.callbackFailure = what; });
  return result;
}

// Called by libcurl about once a second even while no data moves.
int abortWhenStopped(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto* r = static_cast<Request*>(userdata);
  // A nonzero answer makes libcurl end the transfer with an error code; transportError then asks
  // the same stop token and reports kCancelled.
  return guardCurlCallback(*r, 1, [r] { return r->stop.stop_requested() ? 1 : 0; });
}

std::expected<std::unique_ptr<Request>, std::string> makeRequest(const std::string& url,
                                                                 const HttpSettings& http,
                                                                 const char* accept) {
  static std::once_flag once;
  // libcurl's global setup has to precede the first handle; call_once makes concurrent first
  // requests wait until it is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto r = std::make_unique<Request>();
  r->stop = http.stop;
  r->curl.reset(curl_easy_init());
  if (!r->curl) return std::unexpected("failed to create an HTTP client");
  // libcurl does not copy a header list, so the request owns it until the transfer is over.
  r->headers.reset(curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str()));
  CURL* c = r->curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, r->headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, http.userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, r->error);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Limits both the first URL and the redirect targets to HTTP and HTTPS, so a server cannot
  // redirect the transfer to a file: URL, for example.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Without this, libcurl may use signals for timeouts, which is unsafe in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // libcurl calls the progress function only while this option is 0; a requested stop would
  // otherwise go unnoticed.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, abortWhenStopped);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, r.get());
  return r;
}

std::string transportError(CURLcode code, const Request& r) {
  // A callback that threw and a requested stop both reach libcurl as an abort, so the kept text is
  // looked at first, then the stop, and libcurl's own text last.
  if (r.callbackFailure) return "the transfer failed: " + *r.callbackFailure;
  if (r.stop.stop_requested()) return kCancelled;
  std::string text = "error sending request for url: ";
  // The buffer starts zeroed, so an empty first byte means libcurl wrote no detail and the general
  // text for the code is used.
  text += r.error[0] ? r.error : curl_easy_strerror(code);
  return text;
}

struct Transfer {
  Request* request;
  const HttpReceiver* receiver;
  bool responded = false;
  std::optional<std::string> failure;  // the receiver's, which ended the transfer
};

// Runs at the first body bytes, or from httpGet after a transfer that had none. Redirects have
// been followed by then, so the status is the final one. libcurl gives -1 for an unknown length,
// which becomes nullopt, while an announced 0 stays 0.
std::expected<void, std::string> respond(Transfer& t) {
  t.responded = true;
  CURL* c = t.request->curl.get();
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t announced = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  return t.receiver->onResponse(
      status, announced >= 0 ? std::optional<std::uint64_t>(announced) : std::nullopt);
}

size_t receive(char* data, size_t, size_t length, void* userdata) noexcept {
  auto* t = static_cast<Transfer*>(userdata);
  return guardCurlCallback(*t->request, size_t{CURL_WRITEFUNC_ERROR}, [&]() -> size_t {
    // The receiver hears of the response before its first chunk. If it refuses the response, the
    // chunk is not handed on.
    auto taken = t->responded ? std::expected<void, std::string>() : respond(*t);
    if (taken) taken = t->receiver->onChunk(std::span<const char>(data, length));
    if (!taken) {
      t->failure = taken.error();
      return CURL_WRITEFUNC_ERROR;
    }
    return length;
  });
}

}  // namespace

std::expected<void, std::string> httpGet(const std::string& url, const HttpSettings& http,
                                         const char* accept, bool decoded,
                                         const HttpReceiver& receiver) {
  auto request = makeRequest(url, http, accept);
  if (!request) return std::unexpected(request.error());
  Transfer transfer{request->get(), &receiver};
  CURL* c = (*request)->curl.get();
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
  if (decoded) {
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  } else {
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }
  CURLcode code = curl_easy_perform(c);
  // Looked at before the code, which would say no more than that writing failed, while this holds
  // the receiver's own reason.
  if (transfer.failure) return std::unexpected(*transfer.failure);
  if (code != CURLE_OK) return std::unexpected(transportError(code, **request));
  // A response without a body.
  if (!transfer.responded) return respond(transfer);
  return {};
}

}  // namespace kestrane::updater
