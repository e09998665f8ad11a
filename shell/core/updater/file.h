#pragma once
// Files as the updater holds them: a descriptor, a new file that is removed unless kept, and a
// read-only mapping. Each releases what it holds when dropped, and each is the one place where
// Windows differs (wide-character paths, binary mode, file mappings).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

namespace kestrane::updater {

// An open file descriptor, closed when dropped.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  static std::expected<FileDescriptor, std::string> openForReading(
      const std::filesystem::path& path);
  // A file that must not exist yet, readable and writable by its owner only.
  static std::expected<FileDescriptor, std::string> createNew(const std::filesystem::path& path);

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Up to `buffer.size()` bytes; 0 at the end of the file.
  std::expected<std::size_t, std::string> read(std::span<char> buffer) const;
  std::expected<void, std::string> writeAll(std::span<const char> data) const;
  // Closes now and reports what closing reports (such as a delayed write error).
  std::expected<void, std::string> close();

 private:
  int fd_ = -1;
};

// A file this process has created, removed again when dropped unless kept.
class NewFile {
 public:
  static std::expected<NewFile, std::string> create(std::filesystem::path path);
#ifndef _WIN32
  // A new file named by `pattern`, whose last six characters ("XXXXXX") are made unique.
  static std::expected<NewFile, std::string> createUnique(std::string pattern);
#endif
  NewFile(NewFile&& other) noexcept
      : path_(std::move(other.path_)),
        file_(std::move(other.file_)),
        kept_(std::exchange(other.kept_, true)) {}
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  const std::filesystem::path& path() const { return path_; }
  const FileDescriptor& descriptor() const { return file_; }
  std::expected<void, std::string> writeAll(std::span<const char> data) const {
    return file_.writeAll(data);
  }
  // Closes the file, which is still removed when dropped unless kept.
  std::expected<void, std::string> close() { return file_.close(); }
  void keep() { kept_ = true; }

 private:
  NewFile(std::filesystem::path path, FileDescriptor file)
      : path_(std::move(path)), file_(std::move(file)) {}
  void remove() noexcept;

  std::filesystem::path path_;
  FileDescriptor file_;
  bool kept_ = false;
};

// A whole file mapped read-only into memory, unmapped when dropped. An empty file maps to no
// bytes.
class MappedFile {
 public:
  static std::expected<MappedFile, std::string> open(const std::filesystem::path& path);
  MappedFile(MappedFile&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void unmap() noexcept;

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kestrane::updater
