#pragma once
// A new private (0700) temporary directory, removed with everything in it when dropped.
#include <expected>
#include <filesystem>
#include <string>

namespace kestrane::updater {

class TempDir {
 public:
  static std::expected<TempDir, std::string> create();
  TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace kestrane::updater
