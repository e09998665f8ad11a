#pragma once
// A synchronous WinHTTP request (Windows only): what the updater's downloads and the Windows
// shell's forwarding of /api/ requests share. No proxy; the caller says whether redirects are
// followed. A stop closes the request, which ends a call that waits on the network.
#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kestrane::updater {

// "WinHTTP error 12029: <the system's text>".
std::string winHttpErrorText(DWORD code);

class WinHttpRequest {
 public:
  struct Options {
    std::string method = "GET";
    std::string userAgent;
    bool followRedirects = true;
    std::stop_token stop;
  };
  // Opens a request to an http(s) URL; nothing is sent yet.
  static std::expected<std::unique_ptr<WinHttpRequest>, std::string> open(const std::string& url,
                                                                          const Options& options);
  ~WinHttpRequest();
  WinHttpRequest(const WinHttpRequest&) = delete;
  WinHttpRequest& operator=(const WinHttpRequest&) = delete;

  // A header line's name and value, as UTF-8; CR and LF are refused.
  std::expected<void, std::string> addHeader(std::string_view name, std::string_view value);
  // Sends the request with its body and waits for the response's headers.
  std::expected<void, std::string> send(std::string_view body = {});

  // The response's status code, reason phrase and one header (empty when absent).
  unsigned long status() const;
  std::string reason() const;
  std::optional<std::string> header(const wchar_t* name) const;
  std::optional<std::uint64_t> contentLength() const;

  // Waits until some of the body has arrived and reads at most `capacity` bytes of it; 0 at
  // the end of the body.
  std::expected<std::size_t, std::string> readSome(char* buffer, std::size_t capacity);

 private:
  WinHttpRequest() = default;
  std::string failure(const char* what) const;

  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
  std::atomic<HINTERNET> request_ = nullptr;
  std::stop_token stop_;
  std::unique_ptr<std::stop_callback<std::function<void()>>> onStop_;
};

}  // namespace kestrane::updater
#endif
