#pragma once
// Update packages: their kind by first bytes, and what is unpacked from archives.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "updater/file.h"
#include "updater/minisign.h"

namespace kestrane::updater {

enum class PackageKind {
  Nsis,   // a Windows executable ("MZ")
  Msi,    // a compound file (D0 CF 11 E0 A1 B1 1A E1)
  Zip,    // "PK" 3 4, 5 6 or 7 8
  Elf,    // a Linux executable
  TarGz,  // gzip (1F 8B): a tar archive holding the executable
  Unknown,
};

PackageKind packageKind(std::span<const std::uint8_t> firstBytes);
std::expected<PackageKind, std::string> packageKindOfFile(const std::filesystem::path& file);

inline constexpr const char* kInvalidPackage = "Invalid updater binary format";

// An installer ready to be started on Windows: an ".exe" (NSIS) or ".msi" file.
struct WindowsInstaller {
  std::filesystem::path file;
  PackageKind kind;
};

// Recognises a verified package and writes its installer into `directory`: the package itself
// with the extension ".exe" or ".msi", or the first ".exe" or ".msi" file of a zip archive.
// The installer as stored is read back: the package's copy must have `packageDigest`, an
// archive's member the digest of the bytes extracted.
std::expected<WindowsInstaller, std::string> prepareWindowsInstaller(
    const std::filesystem::path& package, const Blake2bDigest& packageDigest,
    const std::filesystem::path& directory);

// Whether `file` is a whole executable for this machine: an ELF header of this machine's kind
// whose program headers, loaded segments and section headers all lie inside the file. A script,
// another machine's program or a truncated file is refused.
std::expected<void, std::string> checkCompleteExecutable(const std::filesystem::path& file);

// Writes the regular file `name` (at the archive's top level) of a gzip-compressed tar archive
// into `out`, and returns the digest of the bytes written.
std::expected<Blake2bDigest, std::string> extractFromTarGz(const std::filesystem::path& archive,
                                                           std::string_view name,
                                                           const FileDescriptor& out);

}  // namespace kestrane::updater
