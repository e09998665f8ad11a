/*
 * Gives descriptors, newly created files and read-only mappings one owner each, released on
 * destruction, and returns failures as the system's error text. Small per-platform helpers hide
 * the differences between the Windows and POSIX calls, so FileDescriptor is written once on top of
 * them, while MappedFile has an implementation for each. NewFile pairs a path with its descriptor
 * and deletes the file at the end unless `kept_` is set. Move assignment releases what the target
 * held and leaves the source with nothing to release.
 */
#include "updater/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "owned_handle.h"
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kestrane::updater {
namespace {

std::string errnoText(int error) { return std::generic_category().message(error); }

#ifdef _WIN32
// For the Win32 calls, which report through GetLastError and not errno; call it before another API
// call can overwrite that value.
std::string lastWindowsErrorText() {
  return std::system_category().message(static_cast<int>(GetLastError()));
}

// Descriptors opened here are binary (no newline translation) and not inherited by children.
int openFile(const std::filesystem::path& path, int flags, int mode = 0) {
  return ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
}
constexpr int kReadOnly = _O_RDONLY;
constexpr int kCreateNew = _O_WRONLY | _O_CREAT | _O_EXCL;
constexpr int kOwnerOnly = _S_IREAD | _S_IWRITE;
int readSome(int fd, char* data, std::size_t length) {
  // _read returns an int and refuses counts above INT_MAX, so a larger buffer is filled only in
  // part.
  return ::_read(fd, data, static_cast<unsigned>(std::min<std::size_t>(length, INT_MAX)));
}
int writeSome(int fd, const char* data, std::size_t length) {
  // Capped for the same reason; writeAll sends the rest, so 3 GiB takes at least two calls.
  return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(length, INT_MAX)));
}
int closeFile(int fd) { return ::_close(fd); }
#else
int openFile(const std::filesystem::path& path, int flags, int mode = 0) {
  // O_CLOEXEC is set by the open itself, leaving no moment in which a program started from another
  // thread could inherit the descriptor.
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}
constexpr int kReadOnly = O_RDONLY;
// O_EXCL with O_CREAT fails when the path already exists, even as a symbolic link, so createNew
// never writes into an earlier file.
constexpr int kCreateNew = O_WRONLY | O_CREAT | O_EXCL;
constexpr int kOwnerOnly = 0600;
ssize_t readSome(int fd, char* data, std::size_t length) { return ::read(fd, data, length); }
ssize_t writeSome(int fd, const char* data, std::size_t length) {
  return ::write(fd, data, length);
}
int closeFile(int fd) { return ::close(fd); }
#endif

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) closeFile(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  // An error from this close is lost; a writer that must know calls close() first.
  if (fd_ >= 0) closeFile(fd_);
}

std::expected<FileDescriptor, std::string> FileDescriptor::openForReading(
    const std::filesystem::path& path) {
  int fd = openFile(path, kReadOnly);
  if (fd < 0) return std::unexpected(errnoText(errno));
  return FileDescriptor(fd);
}

std::expected<FileDescriptor, std::string> FileDescriptor::createNew(
    const std::filesystem::path& path) {
  int fd = openFile(path, kCreateNew, kOwnerOnly);
  if (fd < 0) return std::unexpected(errnoText(errno));
  return FileDescriptor(fd);
}

std::expected<std::size_t, std::string> FileDescriptor::read(std::span<char> buffer) const {
  while (true) {
    auto n = readSome(fd_, buffer.data(), buffer.size());
    // Zero means the end of the file (or an empty buffer). A count below the buffer's size does
    // not, so callers read on until zero.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errnoText(errno));
  }
}

std::expected<void, std::string> FileDescriptor::writeAll(std::span<const char> data) const {
  while (!data.empty()) {
    auto n = writeSome(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errnoText(errno));
    // A write may take only part of the data: if 4 of 10 bytes went out, the next round sends the
    // other 6.
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> FileDescriptor::close() {
  if (fd_ < 0) return {};
  // `fd_` is cleared before the result is known, so a failed close is not repeated by the
  // destructor, when the number may already belong to another file.
  if (closeFile(std::exchange(fd_, -1)) != 0) return std::unexpected(errnoText(errno));
  return {};
}

std::expected<NewFile, std::string> NewFile::create(std::filesystem::path path) {
  auto file = FileDescriptor::createNew(path);
  // No NewFile exists on this path, so a file that was already there is not deleted.
  if (!file) return std::unexpected(file.error());
  return NewFile(std::move(path), std::move(*file));
}

#ifndef _WIN32
std::expected<NewFile, std::string> NewFile::createUnique(std::string pattern) {
  // Replaces the XXXXXX that must end `pattern` in place, so `pattern` holds the real name
  // afterwards.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return std::unexpected(errnoText(errno));
  return NewFile(std::filesystem::path(pattern), FileDescriptor(fd));
}
#endif

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    file_ = std::move(other.file_);
    // Marks the source as kept, so its destructor does not delete a file that now belongs to this
    // object.
    kept_ = std::exchange(other.kept_, true);
  }
  return *this;
}

NewFile::~NewFile() { remove(); }

void NewFile::remove() noexcept {
  file_ = FileDescriptor();  // closed first: Windows removes no open file
  if (kept_) return;
  std::error_code ec;
  // The overload with an error code does not throw, as this noexcept method needs; a failed
  // deletion is ignored.
  std::filesystem::remove(path_, ec);
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { unmap(); }

#ifdef _WIN32

std::expected<MappedFile, std::string> MappedFile::open(const std::filesystem::path& path) {
  // Shares reading only: the open fails while another handle has write access to the file.
  OwnedHandle file = ownHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(lastWindowsErrorText());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return std::unexpected(lastWindowsErrorText());
  if (size.QuadPart == 0) return MappedFile(nullptr, 0);  // no mapping of an empty file
  // The view keeps the mapping, and the mapping the file, open until it is unmapped.
  OwnedHandle mapping =
      ownHandle(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return std::unexpected(lastWindowsErrorText());
  // Zero offset and zero length map the whole file.
  void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (!view) return std::unexpected(lastWindowsErrorText());
  return MappedFile(static_cast<const std::uint8_t*>(view),
                    static_cast<std::size_t>(size.QuadPart));
}

void MappedFile::unmap() noexcept {
  // Null after a move or for an empty file, when there is nothing to unmap.
  if (data_) UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

#else

std::expected<MappedFile, std::string> MappedFile::open(const std::filesystem::path& path) {
  auto file = FileDescriptor::openForReading(path);
  if (!file) return std::unexpected(file.error());
  struct stat st {};
  // Asks the open descriptor, not the path, so the size belongs to the file being mapped even if
  // the path is replaced meanwhile.
  if (::fstat(file->get(), &st) != 0) return std::unexpected(errnoText(errno));
  if (st.st_size == 0) return MappedFile(nullptr, 0);  // no mapping can be made of an empty file
  const auto size = static_cast<std::size_t>(st.st_size);
  // The mapping stays valid once the descriptor is closed.
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file->get(), 0);
  // mmap reports failure as MAP_FAILED, which is not null.
  if (mapped == MAP_FAILED) return std::unexpected(errnoText(errno));
  return MappedFile(static_cast<const std::uint8_t*>(mapped), size);
}

void MappedFile::unmap() noexcept {
  // munmap needs the mapping's length, so `size_` is cleared only afterwards.
  if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

#endif

}  // namespace kestrane::updater
