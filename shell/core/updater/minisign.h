#pragma once
// Minisign public keys and signatures, verified with libsodium. Keys and signatures are given
// as the base64 text of their whole files (comment lines included), as release manifests and
// the build setting carry them.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrane::updater {

using KeyId = std::array<std::uint8_t, 8>;

inline constexpr std::string_view kSignatureVerificationFailed =
    "The signature verification failed";
using Blake2bDigest = std::array<std::uint8_t, 64>;

struct MinisignPublicKey {
  KeyId keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest of the data
  KeyId keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;
  std::array<std::uint8_t, 64> globalSignature{};  // over signature + trusted comment
};

std::expected<MinisignPublicKey, std::string> decodePublicKey(std::string_view base64File);
std::expected<MinisignSignature, std::string> decodeSignature(std::string_view base64File);

// Streaming BLAKE2b-512, the digest that prehashed signatures cover.
class Blake2bHasher {
 public:
  Blake2bHasher();
  void update(std::span<const std::uint8_t> data);
  void update(std::span<const char> data) {
    update({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  }
  Blake2bDigest finish();

 private:
  crypto_generichash_state state_;
};

// Verifies a signature over data. `digest` is the data's BLAKE2b-512 digest, which suffices
// for prehashed signatures; legacy signatures read `data` whole.
std::expected<void, std::string> verifySignature(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data);
std::expected<void, std::string> verifySignatureOfFile(const MinisignPublicKey& key,
                                                       const MinisignSignature& signature,
                                                       const std::filesystem::path& file,
                                                       const Blake2bDigest& digest);

// The BLAKE2b-512 digest of a file as it is stored now.
std::expected<Blake2bDigest, std::string> digestOfFile(const std::filesystem::path& file);

// The release tool signs each package with the trusted comment "kestrane <version> <file>":
// the version it names, or nothing when the comment has another form.
std::optional<std::string> signedReleaseVersion(std::string_view trustedComment);

}  // namespace kestrane::updater
