/*
 * Runs an HTTP server inside the test process and builds the signed packages and archives it hands
 * out. A test stores a Reply under a path with set(), and the single route handler looks it up on
 * a server thread and logs the request. One mutex guards the replies and both logs, because test
 * thread and server threads share them. TestKey produces minisign-format keys and signatures whose
 * parts are joined as raw bytes and then passed through base64(). The archive helpers write to a
 * ScratchDir and return the file's bytes through readFile().
 */
#include "release_server.h"

#include <sodium.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace kestrane::updater::testing {

ReleaseServer::ReleaseServer() {
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // The request is logged before the lookup, so paths answered with 404 are recorded too.
    // Copying into a std::map keeps one value for each header name.
    headers_.emplace_back(req.headers.begin(), req.headers.end());
    paths_.push_back(req.path);
    auto it = replies_.find(req.path);
    if (it == replies_.end()) {
      res.status = 404;
      return;
    }
    res.status = it->second.status;
    if (!it->second.contentEncoding.empty())
      res.set_header("Content-Encoding", it->second.contentEncoding);
    if (it->second.chunked) {
      // The provider runs after this handler has returned and released the lock, so it shares
      // ownership of its own copy of the body. A later set() on the same path can't change a reply
      // that is being sent.
      auto body = std::make_shared<std::string>(it->second.body);
      res.set_chunked_content_provider(
          it->second.contentType, [body](size_t offset, httplib::DataSink& sink) {
            // The offset counts the bytes already sent. A body of 100000 bytes goes out as 65536
            // and then 34464 bytes, and the next call, at offset 100000, ends the stream.
            if (offset < body->size())
              sink.write(body->data() + offset, std::min<size_t>(64 * 1024, body->size() - offset));
            else
              sink.done();
            return true;
          });
    } else if (!it->second.body.empty() || it->second.status != 204) {
      // An empty body still gets its content type, except with status 204, which is sent without
      // content.
      res.set_content(it->second.body, it->second.contentType.c_str());
    }
  });
  // The system picks a free port, so test processes running side by side don't collide.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("release server could not bind");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() is ignored until the loop runs, so wait for it.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ReleaseServer::~ReleaseServer() {
  // stop() makes the listening loop return. Without it join() would wait forever.
  server_.stop();
  thread_.join();
}

void ReleaseServer::set(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  // A second set() for a path replaces the first, which lets a test change the answer between two
  // requests.
  replies_[path] = std::move(reply);
}

std::string ReleaseServer::url(const std::string& path) const {
  // The path must start with a slash, since it directly follows the port number.
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ReleaseServer::requestedPaths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

std::vector<std::map<std::string, std::string>> ReleaseServer::requestHeaders() const {
  std::lock_guard lock(mutex_);
  return headers_;
}

std::string base64(const std::string& bytes) {
  // The length from libsodium includes the terminating NUL: 3 bytes need 4 characters plus 1. The
  // resize below cuts the string back to the text itself.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string unbase64(const std::string& text) {
  // Decoded data is never longer than its text, so the text's size is enough room. Newlines are
  // skipped, and any other stray character makes the call fail.
  std::string out(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("bad base64 in test");
  out.resize(length);
  return out;
}

TestKey::TestKey() {
  // Must run before any other libsodium call. A repeated call returns 1, not an error, so a test
  // can create several keys.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  randombytes_buf(keyId.data(), keyId.size());
  crypto_sign_keypair(publicKey.data(), secretKey.data());
}

std::string TestKey::pubkey() const {
  // The raw key is the 2-byte algorithm mark, 8 bytes of key id and 32 bytes of key, 42 in all. It
  // is encoded as the second line of the key file, and the whole file is then encoded again.
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(keyId.data()), keyId.size());
  raw.append(reinterpret_cast<const char*>(publicKey.data()), publicKey.size());
  return base64("untrusted comment: minisign public key test\n" + base64(raw) + "\n");
}

std::string TestKey::sign(const std::string& data, bool prehashed,
                          const std::string& trustedComment) const {
  std::string message = data;
  // In prehashed mode the signature covers the 64-byte BLAKE2b digest of the data, otherwise the
  // data itself. The mark "ED" or "Ed" below tells the verifier which of the two to check.
  if (prehashed) {
    std::array<unsigned char, 64> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    message.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  std::array<unsigned char, 64> sig{};
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secretKey.data());
  std::string raw = prehashed ? "ED" : "Ed";
  raw.append(reinterpret_cast<const char*>(keyId.data()), keyId.size());
  raw.append(reinterpret_cast<const char*>(sig.data()), sig.size());
  // The second signature covers the 64 signature bytes followed by the trusted comment, without
  // mark or key id. Changing the comment alone therefore breaks verification.
  std::string global(reinterpret_cast<const char*>(sig.data()), sig.size());
  global += trustedComment;
  std::array<unsigned char, 64> globalSig{};
  crypto_sign_detached(globalSig.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                       secretKey.data());
  std::string file = "untrusted comment: signature from test key\n" + base64(raw) +
                     "\ntrusted comment: " + trustedComment + "\n" +
                     base64(std::string(reinterpret_cast<const char*>(globalSig.data()), 64)) +
                     "\n";
  return base64(file);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that can't be opened yields an empty string, not an error.
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  ScratchDir dir;
  auto path = dir.path / "archive.zip";
  int err = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!archive) throw std::runtime_error("zip_open");
  for (const auto& [name, data] : entries) {
    // The last argument 0 leaves the buffer with the caller and libzip does not copy it, so the
    // entries must stay alive until zip_close() has written them.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
      throw std::runtime_error("zip add");
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  return readFile(path);
}

std::string tarGz(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string tar;
  for (const auto& [name, data] : entries) {
    std::array<char, 512> header{};
    std::memcpy(header.data(), name.data(), std::min<size_t>(name.size(), 100));
    std::snprintf(header.data() + 100, 8, "%07o", 0755);
    std::snprintf(header.data() + 108, 8, "%07o", 0);
    std::snprintf(header.data() + 116, 8, "%07o", 0);
    std::snprintf(header.data() + 124, 12, "%011zo", data.size());
    std::snprintf(header.data() + 136, 12, "%011o", 0);
    // A name ending in a slash becomes a directory entry, any other a regular file.
    header[156] = name.ends_with("/") ? '5' : '0';
    std::memcpy(header.data() + 257, "ustar", 6);
    std::memcpy(header.data() + 263, "00", 2);
    // The checksum is taken with its own field filled with spaces, so this must follow all other
    // header writes.
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (char c : header) sum += static_cast<unsigned char>(c);
    std::snprintf(header.data() + 148, 8, "%06o", sum);
    tar.append(header.data(), header.size());
    tar += data;
    // Data is padded to full 512-byte blocks: 700 bytes get 324 zeros. The outer modulo keeps 512
    // bytes from gaining an extra block.
    tar.append((512 - data.size() % 512) % 512, '\0');
  }
  // Two zero blocks mark the end of the archive.
  tar.append(1024, '\0');
  return gzip(tar);
}

std::string gzip(const std::string& data) {
  ScratchDir dir;
  auto path = dir.path / "data.gz";
  gzFile out = gzopen(path.c_str(), "wb");
  gzwrite(out, data.data(), static_cast<unsigned>(data.size()));
  // Closing flushes the compressed data, so the file must not be read before this.
  gzclose(out);
  return readFile(path);
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrane-test-XXXXXX").string();
  // mkdtemp() creates the directory and replaces the X characters in the string itself, which then
  // holds the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all() reports failures without throwing, as a destructor must not
  // throw.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace kestrane::updater::testing
