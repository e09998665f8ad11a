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
// The first bytes of an executable on this platform.
inline const std::string kElf = std::string("\x7f" "ELF", 4);

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
};

// Serves fixed replies by path; every other path is 404.
class ReleaseServer {
 public:
  ReleaseServer();
  ~ReleaseServer();
  void set(const std::string& path, Reply reply);
  std::string url(const std::string& path) const;
  std::vector<std::map<std::string, std::string>> requestHeaders() const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<std::map<std::string, std::string>> headers_;
};

struct TestKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> publicKey{};
  std::array<std::uint8_t, 64> secretKey{};

  TestKey();
  // The base64 text of the public-key file.
  std::string pubkey() const;
  // The base64 text of a signature file over `data`: prehashed ("ED") or legacy ("Ed").
  std::string sign(const std::string& data, bool prehashed = true,
                   const std::string& trustedComment = "timestamp:0\tfile:package") const;
};

std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& data);
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries);
std::string tarGz(const std::vector<std::pair<std::string, std::string>>& entries);

// A fresh directory under the system's temporary directory, removed at the end.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir();
  ~ScratchDir();
};

}  // namespace kestrane::updater::testing
