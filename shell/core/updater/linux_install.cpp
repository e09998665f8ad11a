#include "updater/linux_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "updater/package.h"

namespace kestrane::updater {
namespace {

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::expected<void, std::string> copyInto(const std::filesystem::path& from, int outFd) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(errnoText("failed to open the update package"));
  std::vector<char> buffer(256 * 1024);
  while (true) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto error = errnoText("failed to read the update package");
      ::close(in);
      return std::unexpected(error);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(outFd, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        auto error = errnoText("failed to write the new executable");
        ::close(in);
        return std::unexpected(error);
      }
      done += w;
    }
  }
  ::close(in);
  return {};
}

}  // namespace

std::expected<void, std::string> installLinuxPackage(const std::filesystem::path& package,
                                                     const std::filesystem::path& executable) {
  auto kind = packageKindOfFile(package);
  if (!kind) return std::unexpected(kind.error());
  if (*kind != PackageKind::Elf && *kind != PackageKind::TarGz)
    return std::unexpected(std::string(kInvalidPackage));

  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0)
    return std::unexpected(errnoText("failed to read " + executable.string()));
  const auto directory = executable.parent_path();
  if (::access(directory.c_str(), W_OK) != 0)
    return std::unexpected("The installation directory " + directory.string() +
                           " is not writable (the application is probably installed by the "
                           "system's package manager); nothing was changed");

  std::string staged =
      (directory / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkstemp(staged.data());
  if (fd < 0) return std::unexpected(errnoText("failed to create a file in " + directory.string()));
  auto fail = [&](std::string error) -> std::expected<void, std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(staged.c_str());
    return std::unexpected(std::move(error));
  };

  if (*kind == PackageKind::Elf) {
    if (auto copied = copyInto(package, fd); !copied) return fail(copied.error());
  } else {
    // The archive's member is extracted to a private path first, then copied into place.
    ::close(fd);
    fd = -1;
    ::unlink(staged.c_str());
    if (auto extracted = extractFromTarGz(package, "kestrane", staged); !extracted)
      return fail(extracted.error());
    fd = ::open(staged.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail(errnoText("failed to open " + staged));
  }
  // The file that will be started is checked, not only the bytes as they arrived.
  if (auto complete = checkCompleteExecutable(staged); !complete) return fail(complete.error());
  if (::fchmod(fd, current.st_mode & 07777) != 0)
    return fail(errnoText("failed to set permissions"));
  if (::fsync(fd) != 0) return fail(errnoText("failed to write the new executable"));
  if (::close(fd) != 0) {
    fd = -1;
    return fail(errnoText("failed to write the new executable"));
  }
  fd = -1;
  if (::rename(staged.c_str(), executable.c_str()) != 0)
    return fail(errnoText("failed to replace " + executable.string()));
  return {};
}

}  // namespace kestrane::updater
