#pragma once
// Test fixtures: an in-process release server on 127.0.0.1 and minisign keys made in the test.
#include <httplib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::updater::testing {

inline const std::string kManifestPath = "/kestrane/releases/latest/kestrane-latest.json";
// The smallest complete executable of this machine: an ELF header and one loaded segment that
// covers both. Bytes appended to it keep it complete.
inline std::string minimalElf() {
  std::string elf(120, '\0');
  auto put = [&elf](std::size_t offset, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
      elf[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  elf.replace(0, 7,
              "\x7f"
              "ELF\x02\x01\x01");
  put(16, 2, 2);  // executable
#if defined(__aarch64__)
  put(18, 183, 2);
#else
  put(18, 62, 2);  // x86-64
#endif
  put(20, 1, 4);
  put(32, 64, 8);  // program headers right after the header
  put(52, 64, 2);
  put(54, 56, 2);
  put(56, 1, 2);
  put(64, 1, 4);         // PT_LOAD
  put(64 + 32, 120, 8);  // file size of the segment
  put(64 + 40, 120, 8);
  return elf;
}
inline const std::string kElf = minimalElf();

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::string contentEncoding;  // sent as given; the body is then already encoded
  bool chunked = false;         // sent in chunks of 64 KiB, with no length announced
};

// Serves fixed replies by path; every other path is 404.
class ReleaseServer {
 public:
  ReleaseServer();
  ~ReleaseServer();
  void set(const std::string& path, Reply reply);
  std::string url(const std::string& path) const;
  std::vector<std::map<std::string, std::string>> requestHeaders() const;
  std::vector<std::string> requestedPaths() const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<std::map<std::string, std::string>> headers_;
  std::vector<std::string> paths_;
};

struct TestKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> publicKey{};
  std::array<std::uint8_t, 64> secretKey{};

  TestKey();
  // The base64 text of the public-key file.
  std::string pubkey() const;
  // The base64 text of a signature file over `data`: prehashed ("ED") or legacy ("Ed"), with
  // the trusted comment of the release tool for version 0.0.33 unless another is given.
  std::string sign(const std::string& data, bool prehashed = true,
                   const std::string& trustedComment = "kestrane 0.0.33 package") const;
};

std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& data);
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries);
std::string tarGz(const std::vector<std::pair<std::string, std::string>>& entries);
std::string gzip(const std::string& data);

// A fresh directory under the system's temporary directory, removed at the end.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir();
  ~ScratchDir();
};

}  // namespace kestrane::updater::testing
