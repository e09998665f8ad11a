/*
 * Creates a uniquely named directory under the system's temporary folder and ties it to a TempDir
 * object, which removes it when destroyed or assigned over. An empty path_ marks an object that
 * owns nothing, the state a move leaves behind, so two objects do not remove the same directory.
 */
#include "updater/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

namespace kestrane::updater {

std::expected<TempDir, std::string> TempDir::create() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(ec.message());
#ifdef _WIN32
  // The user's own temporary folder keeps others out; the name only has to be new.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto path = base / ("kestrane-update-" + std::to_string(random()));
    // A name that is already taken gives false without an error, and another number is tried; a
    // real error ends the loop.
    if (std::filesystem::create_directory(path, ec)) return TempDir(path);
    if (ec) break;
  }
  return std::unexpected("failed to create a temporary directory: " +
                         (ec ? ec.message() : std::string("no free name")));
#else
  // mkdtemp replaces the X's in place, so this must be a writable string, and it holds the final
  // name afterwards.
  std::string pattern = (base / "kestrane-update-XXXXXX").string();
  // mkdtemp creates the directory with mode 0700.
  if (!::mkdtemp(pattern.data()))
    return std::unexpected("failed to create a temporary directory: " +
                           std::string(std::strerror(errno)));
  return TempDir(std::filesystem::path(pattern));
#endif
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // The old directory goes first, because its name is lost once path_ is overwritten.
    if (!path_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Errors go into ec and are dropped: a filesystem exception leaving a destructor would end the
  // process.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kestrane::updater
