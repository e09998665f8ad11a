/*
 * Carries one HTTP exchange over three nested WinHTTP handles: session, connection and request.
 * The calls go in order: open, addHeader as needed, send, then the status and headers, and
 * readSome until it gives 0. The request handle is atomic because a stop may come from another
 * thread: its callback swaps the handle for null and closes it, which ends a call blocked on the
 * network. Methods therefore load the handle first and treat null as a cancelled request. Failed
 * calls go through failure(), which reports a requested stop as kCancelled instead of a network
 * error.
 */
#include "updater/winhttp_client.h"

#ifdef _WIN32
#include <functional>
#include <vector>

#include "updater/http.h"
#include "updater/running_process.h"

namespace kestrane::updater {

// Looks the code up in winhttp.dll's own message table as well as the system's, since WinHTTP's
// errors (the 12000 range) are defined in that DLL. If no text is found, the number alone is
// returned.
std::string winHttpErrorText(DWORD code) {
  std::string text = "WinHTTP error " + std::to_string(code);
  wchar_t* message = nullptr;
  // This adds no reference to the module, so there is nothing to release afterwards.
  HMODULE module = GetModuleHandleW(L"winhttp.dll");
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                FORMAT_MESSAGE_FROM_SYSTEM | (module ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer
  // that the call fills in, hence the cast; the buffer must go back through LocalFree.
  DWORD length =
      FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length && message) {
    std::wstring_view wide(message, length);
    // System messages end in a line break, which would split the error text it is put into.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' '))
      wide.remove_suffix(1);
    text += ": " + utf8FromWide(wide);
  }
  if (message) LocalFree(message);
  return text;
}

std::expected<std::unique_ptr<WinHttpRequest>, std::string> WinHttpRequest::open(
    const std::string& url, const Options& options) {
  std::wstring wideUrl = wideFromUtf8(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 asks for a pointer into wideUrl instead of a copy. The parts are not
  // null-terminated, so they are read by length, and wideUrl must outlive them.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts))
    return std::unexpected("invalid URL " + url + ": " + winHttpErrorText(GetLastError()));
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return std::unexpected("not an http(s) URL: " + url);
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  // The constructor is private, so std::make_unique cannot be used. From here on an early return
  // closes whatever handles exist through the destructor.
  std::unique_ptr<WinHttpRequest> r(new WinHttpRequest);
  r->stop_ = options.stop;
  r->session_ = WinHttpOpen(wideFromUtf8(options.userAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!r->session_) return std::unexpected(r->failure("opening an HTTP session"));
  // No time limit on an answer: an update stream or a large download may take long.
  WinHttpSetTimeouts(r->session_, 0, 60000, 60000, 0);
  r->connection_ = WinHttpConnect(r->session_, host.c_str(), parts.nPort, 0);
  if (!r->connection_) return std::unexpected(r->failure("connecting"));
  DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  HINTERNET request =
      WinHttpOpenRequest(r->connection_, wideFromUtf8(options.method).c_str(), path.c_str(),
                         nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (!request) return std::unexpected(r->failure("opening the request"));
  r->request_ = request;
  // Redirects are followed, but not from https down to http; otherwise a 3xx answer is handed to
  // the caller as it is.
  DWORD policy = options.followRedirects ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                         : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  // Registered last, when request_ is already set. If the stop was requested before this point,
  // the callback runs at once inside the constructor: open() still succeeds, and the next call,
  // such as send(), reports kCancelled.
  if (r->stop_.stop_possible()) {
    WinHttpRequest* self = r.get();
    r->onStop_ = std::make_unique<std::stop_callback<std::function<void()>>>(
        r->stop_, std::function<void()>([self] {
          // The exchange lets just one side, this callback or the destructor, obtain the handle
          // and close it.
          if (HINTERNET h = self->request_.exchange(nullptr)) WinHttpCloseHandle(h);
        }));
  }
  return r;
}

WinHttpRequest::~WinHttpRequest() {
  // The callback goes first because it holds a raw pointer to this object; resetting it waits for
  // one that is running on another thread. The handles then close from child to parent.
  onStop_.reset();
  if (HINTERNET h = request_.exchange(nullptr)) WinHttpCloseHandle(h);
  if (connection_) WinHttpCloseHandle(connection_);
  if (session_) WinHttpCloseHandle(session_);
}

std::string WinHttpRequest::failure(const char* what) const {
  // Read before anything else, as later calls may overwrite the thread's last error.
  DWORD code = GetLastError();
  // A stop closes the handle under a waiting call, which then fails with some WinHTTP code; the
  // stop is the true cause, so it wins.
  if (stop_.stop_requested()) return kCancelled;
  return std::string("error sending request: ") + what + ": " + winHttpErrorText(code);
}

std::expected<void, std::string> WinHttpRequest::addHeader(std::string_view name,
                                                           std::string_view value) {
  auto unsafe = [](std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
  };
  // A line break in either part would begin a further header, and a colon in the name would move
  // the point where the value starts.
  if (name.empty() || unsafe(name) || unsafe(value) || name.find(':') != std::string_view::npos)
    return std::unexpected("invalid header " + std::string(name));
  std::wstring line = wideFromUtf8(std::string(name) + ": " + std::string(value));
  HINTERNET request = request_.load();
  // A length of -1 means null-terminated. ADD with REPLACE sets the header whether or not it
  // exists, so a name added twice keeps its last value.
  if (!request || !WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(-1L),
                                            WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    return std::unexpected(failure("adding a header"));
  return {};
}

std::expected<void, std::string> WinHttpRequest::send(std::string_view body) {
  HINTERNET request = request_.load();
  if (!request) return std::unexpected(std::string(kCancelled));
  // WinHTTP takes the length as a 32-bit DWORD; a larger body would be cut short by the cast
  // below.
  if (body.size() > 0xFFFFFFFFu) return std::unexpected("the request body is too large");
  auto length = static_cast<DWORD>(body.size());
  // The whole body goes along with the headers, so both lengths are equal and no separate write
  // follows. The const_cast only satisfies the parameter's type.
  if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, const_cast<char*>(body.data()),
                          length, length, 0))
    return std::unexpected(failure("sending"));
  if (!WinHttpReceiveResponse(request, nullptr))
    return std::unexpected(failure("receiving the response"));
  return {};
}

// Gives 0, which is no HTTP status, when the request was closed or has no response yet.
unsigned long WinHttpRequest::status() const {
  DWORD status = 0;
  DWORD size = sizeof status;
  HINTERNET request = request_.load();
  if (!request ||
      !WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  return status;
}

namespace {

std::optional<std::string> queryText(HINTERNET request, DWORD level, const wchar_t* name) {
  if (!request) return std::nullopt;
  DWORD size = 0;
  // The first call passes no buffer and is meant to fail, leaving the needed size in bytes. An
  // absent header fails with another error and so gives nothing.
  WinHttpQueryHeaders(request, level, name, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
  if (!WinHttpQueryHeaders(request, level, name, buffer.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  // After success, size no longer counts the terminator: "OK" first asks for 6 bytes, then reports
  // 4, which is 2 characters.
  return utf8FromWide(std::wstring_view(buffer.data(), size / sizeof(wchar_t)));
}

}  // namespace

std::string WinHttpRequest::reason() const {
  return queryText(request_.load(), WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX)
      .value_or("");
}

std::optional<std::string> WinHttpRequest::header(const wchar_t* name) const {
  return queryText(request_.load(), WINHTTP_QUERY_CUSTOM, name);
}

std::optional<std::uint64_t> WinHttpRequest::contentLength() const {
  auto text = header(L"Content-Length");
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : *text) {
    // The limit leaves room for any further digit: the largest value let through is
    // 1844674407370955160, and ten times that plus 9 still fits 64 bits. A sign, a space or a list
    // of values gives nothing.
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::expected<std::size_t, std::string> WinHttpRequest::readSome(char* buffer,
                                                                 std::size_t capacity) {
  HINTERNET request = request_.load();
  if (!request) return std::unexpected(std::string(kCancelled));
  DWORD available = 0;
  if (!WinHttpQueryDataAvailable(request, &available))
    return std::unexpected(failure("reading the response"));
  if (available == 0) return 0;
  // Taking the minimum also keeps the count within a DWORD for any capacity. With 8192 bytes
  // waiting and room for 4096, the rest stays for the next call.
  DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(available, capacity));
  DWORD read = 0;
  if (!WinHttpReadData(request, buffer, wanted, &read))
    return std::unexpected(failure("reading the response"));
  return read;
}

}  // namespace kestrane::updater
#endif
