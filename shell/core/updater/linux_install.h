#pragma once
// Installation on Linux: the new executable replaces the running one atomically.
#include <expected>
#include <filesystem>
#include <string>

namespace kestrane::updater {

// `package` is a verified update package: the new `kestrane` executable itself, or a tar.gz
// archive holding it. The new file is written beside `executable` with its permissions and
// renamed over it; on any failure `executable` stays untouched.
std::expected<void, std::string> installLinuxPackage(const std::filesystem::path& package,
                                                     const std::filesystem::path& executable);

}  // namespace kestrane::updater
