#pragma once
// The running executable and its command-line arguments: what an installation replaces and
// what the installer starts again.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::updater {

// The file this process was started from.
std::expected<std::filesystem::path, std::string> runningExecutable();

// The process's arguments after the program path, as UTF-8.
std::vector<std::string> runningArguments();

#ifdef _WIN32
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);
#endif

}  // namespace kestrane::updater
