/*
 * Decodes minisign keys and signatures and checks signed data against them with libsodium.
 * Decoding peels off the base64 around the whole file, splits the text into lines and then decodes
 * the base64 of the key or signature lines. Both verification functions end in verifySigned, which
 * receives either the data itself or its BLAKE2b-512 digest, depending on the flag that
 * decodeSignature set. The hasher is shared by in-memory verification and by digestOfFile.
 */
#include "updater/minisign.h"

#include <cstring>
#include <optional>
#include <vector>

#include "updater/file.h"

namespace kestrane::updater {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init returns 0 the first time, 1 when the library is already initialised and -1 on
// failure, so repeated calls are fine.
bool ensureSodium() { return sodium_init() >= 0; }

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  // Four characters give at most three bytes, and the extra three cover a shorter last group: 56
  // characters reserve 45 bytes for a result of 42.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // With an end pointer, libsodium stops at the first character it cannot decode and still reports
  // success. Comparing `end` with the end of the text is what rejects trailing characters.
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::strchr(" \t\r\n", s.front())) s.remove_prefix(1);
  while (!s.empty() && std::strchr(" \t\r\n", s.back())) s.remove_suffix(1);
  return s;
}

// The outer base64 layer: the file's text.
std::optional<std::string> decodeFileText(std::string_view base64File) {
  auto bytes = base64Decode(trim(base64File));
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  // A NUL byte means that the decoded content is not the text file expected here.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  return text;
}

// The views point into `text`, which must outlive them. Blank lines at the end are dropped but
// those in between are kept, so line positions stay meaningful: "a\r\nb\n\n" gives "a" and "b".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> decodePublicKey(std::string_view base64File) {
  if (!ensureSodium()) return std::unexpected("libsodium could not be initialised");
  auto text = decodeFileText(base64File);
  if (!text)
    return std::unexpected(
        "The public key could not be decoded, please check if it is a valid base64 string. The "
        "public key must be the base64 content of the minisign public-key file.");
  auto l = lines(*text);
  if (l.size() != 2 || !l[0].starts_with(kUntrusted))
    return std::unexpected(std::string(kInvalidEncoding));
  auto raw = base64Decode(trim(l[1]));
  // The 42 bytes are a two-byte algorithm mark, the 8-byte key id and the 32-byte key.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected(std::string(kInvalidEncoding));
  MinisignPublicKey key;
  std::memcpy(key.keyId.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<MinisignSignature, std::string> decodeSignature(std::string_view base64File) {
  if (!ensureSodium()) return std::unexpected("libsodium could not be initialised");
  auto text = decodeFileText(base64File);
  if (!text)
    return std::unexpected(
        "The signature could not be decoded, please check if it is a valid base64 string. The "
        "signature must be the base64 content of the package's `.sig` file.");
  auto l = lines(*text);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (l.size() != 4 || !l[0].starts_with(kUntrusted) || !l[2].starts_with(kTrusted))
    return std::unexpected(std::string(kInvalidEncoding));
  auto raw = base64Decode(trim(l[1]));
  auto global = base64Decode(trim(l[3]));
  // The 74 bytes are a two-byte algorithm mark, the 8-byte key id and the 64-byte signature.
  if (!raw || raw->size() != 74 || !global || global->size() != 64 || (*raw)[0] != 'E')
    return std::unexpected(std::string(kInvalidEncoding));
  MinisignSignature sig;
  // The second byte decides what the signature covers: 'D' the digest, 'd' the data itself.
  // Another value is refused.
  if ((*raw)[1] == 'D')
    sig.prehashed = true;
  else if ((*raw)[1] != 'd')
    return std::unexpected(std::string(kInvalidEncoding));
  std::memcpy(sig.keyId.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  std::memcpy(sig.globalSignature.data(), global->data(), 64);
  // Stored without its label and without trimming, because the global signature covers exactly
  // these bytes.
  sig.trustedComment = l[2].substr(kTrusted.size());
  return sig;
}

Blake2bHasher::Blake2bHasher() {
  ensureSodium();
  // No key is used, and the output length of 64 bytes must match the size of Blake2bDigest passed
  // to the final call.
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Blake2bHasher::update(std::span<const std::uint8_t> data) {
  crypto_generichash_update(&state_, data.data(), data.size());
}

// Ends the computation: call it once, after the last update.
Blake2bDigest Blake2bHasher::finish() {
  Blake2bDigest digest{};
  crypto_generichash_final(&state_, digest.data(), digest.size());
  return digest;
}

namespace {

// Checks the key id, the signature over `signed` and the global signature.
std::expected<void, std::string> verifySigned(const MinisignPublicKey& key,
                                              const MinisignSignature& sig,
                                              std::span<const std::uint8_t> signedData) {
  // A signature made with another key is refused by its id before any cryptography, with the same
  // message as a bad signature.
  if (key.keyId != sig.keyId || crypto_sign_verify_detached(sig.signature.data(), signedData.data(),
                                                            signedData.size(), key.key.data()) != 0)
    return std::unexpected(std::string(kSignatureVerificationFailed));
  // The main signature does not cover the trusted comment. This second one covers the signature
  // bytes followed by the comment, so a comment changed after signing fails here.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  if (crypto_sign_verify_detached(sig.globalSignature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return std::unexpected(std::string(kSignatureVerificationFailed));
  return {};
}

}  // namespace

std::expected<void, std::string> verifySignature(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data) {
  if (!signature.prehashed) return verifySigned(key, signature, data);
  Blake2bHasher hasher;
  hasher.update(data);
  auto digest = hasher.finish();
  return verifySigned(key, signature, digest);
}

std::expected<void, std::string> verifySignatureOfFile(const MinisignPublicKey& key,
                                                       const MinisignSignature& signature,
                                                       const std::filesystem::path& file,
                                                       const Blake2bDigest& digest) {
  // The file is not opened on this path, so `digest` must have been computed from the very data
  // being verified.
  if (signature.prehashed) return verifySigned(key, signature, digest);
  // Legacy signatures cover the data itself: map the file rather than reading it into memory.
  auto mapped = MappedFile::open(file);
  if (!mapped) return std::unexpected("failed to read " + file.string() + ": " + mapped.error());
  return verifySigned(key, signature, mapped->bytes());
}

std::expected<Blake2bDigest, std::string> digestOfFile(const std::filesystem::path& file) {
  auto in = FileDescriptor::openForReading(file);
  if (!in) return std::unexpected("failed to open " + file.string() + ": " + in.error());
  Blake2bHasher hasher;
  std::vector<char> buffer(1 << 20);
  while (true) {
    auto n = in->read(buffer);
    if (!n) return std::unexpected("failed to read " + file.string() + ": " + n.error());
    // An empty read marks the end of the file; an empty file therefore gives the digest of no
    // bytes.
    if (*n == 0) return hasher.finish();
    hasher.update(std::span(buffer.data(), *n));
  }
}

std::optional<std::string> signedReleaseVersion(std::string_view trustedComment) {
  constexpr std::string_view kPrefix = "kestrane ";
  if (!trustedComment.starts_with(kPrefix)) return std::nullopt;
  auto rest = trustedComment.substr(kPrefix.size());
  auto version = rest.substr(0, rest.find(' '));
  if (version.empty()) return std::nullopt;
  return std::string(version);
}

}  // namespace kestrane::updater
