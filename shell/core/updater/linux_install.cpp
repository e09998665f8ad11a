/*
 * Replaces the current executable on Linux in three stages: write a staged file, check it, swap it
 * in. The package's leading bytes choose the route: a bare ELF file is copied, while a tar.gz has
 * one member extracted, in both cases into a temporary file in the executable's own directory.
 * Either route settles the digest that the staged file must have, and the closed file is read back
 * and compared with it. The rename comes last, so an earlier return leaves the current executable
 * as it was.
 */
#include "updater/linux_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "updater/file.h"
#include "updater/package.h"

namespace kestrane::updater {
namespace {

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Copies `from` into `out`; the copy is checked afterwards by reading it back.
std::expected<void, std::string> copyInto(const std::filesystem::path& from,
                                          const FileDescriptor& out) {
  auto in = FileDescriptor::openForReading(from);
  if (!in) return std::unexpected("failed to open the update package: " + in.error());
  std::vector<char> buffer(256 * 1024);
  while (true) {
    auto n = in->read(buffer);
    if (!n) return std::unexpected("failed to read the update package: " + n.error());
    if (*n == 0) return {};
    if (auto written = out.writeAll(std::span(buffer.data(), *n)); !written)
      return std::unexpected("failed to write the new executable: " + written.error());
  }
}

}  // namespace

std::expected<void, std::string> installLinuxPackage(const std::filesystem::path& package,
                                                     const Blake2bDigest& packageDigest,
                                                     const std::filesystem::path& executable) {
  auto kind = packageKindOfFile(package);
  if (!kind) return std::unexpected(kind.error());
  if (*kind != PackageKind::Elf && *kind != PackageKind::TarGz)
    return std::unexpected(std::string(kInvalidPackage));

  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0)
    return std::unexpected(errnoText("failed to read " + executable.string()));
  const auto directory = executable.parent_path();
  // Renaming needs write permission on the directory rather than on the executable, so the
  // directory is what is tested.
  if (::access(directory.c_str(), W_OK) != 0)
    return std::unexpected("The installation directory " + directory.string() +
                           " is not writable (the application is probably installed by the "
                           "system's package manager); nothing was changed");

  // Removed again on any failure.
  auto staged = NewFile::createUnique(
      (directory / ("." + executable.filename().string() + ".update-XXXXXX")).string());
  if (!staged)
    return std::unexpected("failed to create a file in " + directory.string() + ": " +
                           staged.error());
  const int fd = staged->descriptor().get();

  // What the new executable must hold: the verified package, or the member of the verified
  // archive as it was extracted.
  Blake2bDigest expected{};
  if (*kind == PackageKind::Elf) {
    auto copied = copyInto(package, staged->descriptor());
    if (!copied) return std::unexpected(copied.error());
    // Comparing the staged copy with the package's digest also catches a package that changed on
    // disk after verification.
    expected = packageDigest;
  } else {
    // The extracted member has a digest of its own that cannot be compared with the archive's, so
    // the archive is checked before extraction.
    auto archive = digestOfFile(package);
    if (!archive) return std::unexpected(archive.error());
    if (*archive != packageDigest)
      return std::unexpected("the update package changed on disk after it was verified");
    auto extracted = extractFromTarGz(package, "kestrane", staged->descriptor());
    if (!extracted) return std::unexpected(extracted.error());
    expected = *extracted;
  }
  // The mask drops the file-type bits and keeps the permission, setuid, setgid and sticky bits:
  // 0100755 becomes 0755.
  if (::fchmod(fd, current.st_mode & 07777) != 0)
    return std::unexpected(errnoText("failed to set permissions"));
  // The data must reach the disk before the rename, or a crash could leave the executable's name
  // on an incomplete file.
  if (::fsync(fd) != 0) return std::unexpected(errnoText("failed to write the new executable"));
  if (auto closed = staged->close(); !closed)
    return std::unexpected("failed to write the new executable: " + closed.error());
  // The file that will be started is checked, not only the bytes as they arrived: it is whole,
  // and it holds what was verified.
  if (auto complete = checkCompleteExecutable(staged->path()); !complete)
    return std::unexpected(complete.error());
  auto launched = digestOfFile(staged->path());
  if (!launched) return std::unexpected(launched.error());
  if (*launched != expected)
    return std::unexpected("the new executable differs from the verified update package");
  // Both names are in one directory, so the rename stays on one file system; a process running the
  // old file keeps its contents.
  if (::rename(staged->path().c_str(), executable.c_str()) != 0)
    return std::unexpected(errnoText("failed to replace " + executable.string()));
  staged->keep();
  return {};
}

}  // namespace kestrane::updater
