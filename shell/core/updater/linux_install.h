#pragma once
// Installation on Linux: the new executable replaces the running one atomically.
#include <expected>
#include <filesystem>
#include <string>

#include "updater/minisign.h"

namespace kestrane::updater {

// `package` is a verified update package whose digest is `packageDigest`: the new `kestrane`
// executable itself, or a tar.gz archive holding it. The new file is written beside `executable`
// with its permissions, read back (it must hold the package's or the archive member's bytes) and
// renamed over it; on any failure `executable` stays untouched.
std::expected<void, std::string> installLinuxPackage(const std::filesystem::path& package,
                                                     const Blake2bDigest& packageDigest,
                                                     const std::filesystem::path& executable);

}  // namespace kestrane::updater
