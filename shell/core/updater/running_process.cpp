/*
 * Finds the path of the running executable and rebuilds its argument list as UTF-8, once through
 * the Windows API and once through the /proc files. On Windows the arguments arrive as UTF-16 and
 * pass through utf8FromWide, while wideFromUtf8 converts the other way. Nothing is cached, so each
 * call asks the system again.
 */
#include "updater/running_process.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <fstream>
#include <iterator>
#endif

#include <system_error>

namespace kestrane::updater {

#ifdef _WIN32

std::wstring wideFromUtf8(std::string_view text) {
  // The conversion call fails on a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  // Without an output buffer the call only returns the length needed. The input length is given
  // explicitly, so no terminator is counted.
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::expected<std::filesystem::path, std::string> runningExecutable() {
  // The buffer grows until the whole path fits; long paths exceed MAX_PATH.
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0)
      return std::unexpected("failed to locate the running executable: " +
                             std::system_category().message(static_cast<int>(GetLastError())));
    // A path that fits returns its length without the terminator, so a result equal to the buffer
    // size means it was cut off and the loop tries a larger one.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> runningArguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (!argv) return out;
  for (int i = 1; i < count; ++i) out.push_back(utf8FromWide(argv[i]));
  // The pointers and the texts share one block, so a single LocalFree releases them once the
  // strings are copied.
  LocalFree(argv);
  return out;
}

#else

std::expected<std::filesystem::path, std::string> runningExecutable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("failed to locate the running executable: " + ec.message());
  return path;
}

std::vector<std::string> runningArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> out;
  size_t start = all.find('\0');  // after the program path
  // For "app\0-a\0b\0" start is 3, 6 and then 8, where start + 1 equals the size and the loop
  // ends. Two adjacent zero bytes give an empty argument, which is kept.
  while (start != std::string::npos && start + 1 < all.size()) {
    size_t end = all.find('\0', start + 1);
    out.push_back(all.substr(start + 1, end - start - 1));
    start = end;
  }
  return out;
}

#endif

}  // namespace kestrane::updater
