/*
 * Checks the verification of package signatures in minisign's format, where both the public key
 * and the signature file arrive wrapped in one more layer of base64. `verify` runs the stages in
 * order: decode the key, decode the signature, then check the data. Most tests sign with a
 * generated `TestKey` and spoil one thing at a time. The last one uses the real `minisign`
 * program, so that the test helpers and the verifier cannot simply agree on the same mistake.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "release_server.h"

using namespace kestrane::updater;
using namespace kestrane::updater::testing;

namespace {

// The span only refers to the string's memory, so the string must outlive it.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The first stage that fails supplies the error text, and a bad key is reported before the
// signature is looked at.
std::expected<void, std::string> verify(const std::string& pubkey, const std::string& signature,
                                        const std::string& data) {
  auto key = decodePublicKey(pubkey);
  if (!key) return std::unexpected(key.error());
  auto sig = decodeSignature(signature);
  if (!sig) return std::unexpected(sig.error());
  return verifySignature(*key, *sig, bytes(data));
}

// Replaces one line of a base64-wrapped minisign file.
std::string editLine(const std::string& base64File, int line, const std::string& text) {
  auto file = unbase64(base64File);
  std::vector<std::string> lines;
  // Lines are split without their line ends. A final newline adds no empty line, because `start`
  // then equals the size and the loop ends.
  for (size_t start = 0; start < file.size();) {
    auto nl = file.find('\n', start);
    lines.push_back(file.substr(start, nl - start));
    start = nl == std::string::npos ? file.size() : nl + 1;
  }
  lines.at(line) = text;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return base64(out);
}

}  // namespace

TEST(MinisignTest, VerifiesPrehashedAndLegacySignatures) {
  TestKey key;
  const std::string data = "package bytes \x01\x02";
  // A prehashed signature covers the BLAKE2b digest of the data, a legacy one the data itself.
  for (bool prehashed : {true, false}) {
    auto sig = key.sign(data, prehashed);
    EXPECT_TRUE(verify(key.pubkey(), sig, data)) << prehashed;
    EXPECT_EQ(verify(key.pubkey(), sig, data + "x").error(), "The signature verification failed");
    EXPECT_EQ(verify(TestKey().pubkey(), sig, data).error(), "The signature verification failed");
  }
}

TEST(MinisignTest, GlobalSignatureCoversTrustedComment) {
  TestKey key;
  auto sig = key.sign("data", true, "timestamp:1\tfile:a");
  // The data and its own signature stay valid; only the comment changes, so the failure has to
  // come from the global signature.
  auto edited = editLine(sig, 2, "trusted comment: timestamp:2\tfile:a");
  EXPECT_EQ(verify(key.pubkey(), edited, "data").error(), "The signature verification failed");
}

TEST(MinisignTest, OtherKeyWithSameKeyIdFails) {
  TestKey key, other;
  // With equal ids a comparison of ids would pass, and only the signature check itself can tell
  // the keys apart.
  other.keyId = key.keyId;
  EXPECT_EQ(verify(other.pubkey(), key.sign("data"), "data").error(),
            "The signature verification failed");
}

TEST(MinisignTest, SameKeyUnderOtherKeyIdFails) {
  TestKey key;
  auto sig = key.sign("data");
  // Flips one bit of the id and leaves the key material alone: a matching key under the wrong id
  // must still fail.
  key.keyId[0] ^= 1;
  EXPECT_EQ(verify(key.pubkey(), sig, "data").error(), "The signature verification failed");
}

TEST(MinisignTest, UndecodableAndMalformedData) {
  TestKey key;
  auto sig = key.sign("data");
  // Text that is not base64 on the outside gives a different error from text that unwraps but is
  // malformed inside.
  auto notDecoded = verify(key.pubkey(), "this is not base64!", "data");
  EXPECT_TRUE(notDecoded.error().starts_with("The signature could not be decoded"))
      << notDecoded.error();
  EXPECT_NE(notDecoded.error().find("base64 content of the package's `.sig` file"),
            std::string::npos);
  EXPECT_TRUE(
      verify("%%%", sig, "data").error().starts_with("The public key could not be decoded"));

  // The cases below do unwrap, and then fail on the line structure, on a field's length or prefix,
  // or on the inner base64.
  const std::string invalid = "Invalid encoding in minisign data";
  EXPECT_EQ(verify(key.pubkey(), base64("just one line\n"), "data").error(), invalid);
  EXPECT_EQ(verify(key.pubkey(), editLine(sig, 1, "AAAA"), "data").error(), invalid);
  EXPECT_EQ(verify(key.pubkey(), editLine(sig, 2, "no trusted prefix"), "data").error(), invalid);
  EXPECT_EQ(verify(key.pubkey(), editLine(sig, 3, "@@@"), "data").error(), invalid);
  // An unknown algorithm in place of "Ed"/"ED".
  auto file = unbase64(sig);
  auto start = file.find('\n') + 1;
  auto sigBytes = unbase64(file.substr(start, file.find('\n', start) - start));
  // The first two bytes name the algorithm, so this turns `ED` into `EX`.
  sigBytes[1] = 'X';
  EXPECT_EQ(verify(key.pubkey(), editLine(sig, 1, base64(sigBytes)), "data").error(), invalid);
  // `RWQ=` decodes to the two bytes `Ed`, so the algorithm is valid but the key id and the key are
  // missing.
  EXPECT_EQ(verify(base64("untrusted comment: k\nRWQ=\n"), sig, "data").error(), invalid);
}

// Real-world signatures: made by the minisign tool, prehashed by default and legacy with -l.
TEST(MinisignTest, AcceptsSignaturesOfTheMinisignTool) {
  ScratchDir dir;
  auto pub = dir.path / "key.pub", sec = dir.path / "key.sec", file = dir.path / "package";
  writeFile(file, std::string(100000, 'k') + "end");
  // `-W` creates the key pair without a password, so the program does not stop to ask for one.
  std::string keygen = "minisign -G -W -p " + pub.string() + " -s " + sec.string() + " >/dev/null";
  ASSERT_EQ(std::system(keygen.c_str()), 0);
  for (const char* mode : {"", "-l"}) {
    std::string signCmd = "minisign -S " + std::string(mode) + " -s " + sec.string() + " -m " +
                          file.string() + " >/dev/null";
    ASSERT_EQ(std::system(signCmd.c_str()), 0);
    auto sig = base64(readFile(dir.path / "package.minisig"));
    auto key = decodePublicKey(base64(readFile(pub)));
    ASSERT_TRUE(key) << key.error();
    auto decoded = decodeSignature(sig);
    ASSERT_TRUE(decoded) << decoded.error();
    // The mode is read from the signature's own algorithm bytes; the caller does not state it.
    EXPECT_EQ(decoded->prehashed, std::string(mode).empty());
    Blake2bHasher hasher;
    auto content = readFile(file);
    hasher.update(bytes(content));
    // The call gets the file as well as the digest, since a legacy signature cannot be checked
    // from the digest alone.
    EXPECT_TRUE(verifySignatureOfFile(*key, *decoded, file, hasher.finish())) << mode;
    EXPECT_EQ(verify(base64(readFile(pub)), sig, content + "!").error(),
              "The signature verification failed");
    // 152 base64 characters stand for 112 to 114 bytes, which pins the size of the tool's public
    // key file.
    EXPECT_EQ(base64(readFile(pub)).size(), 152u);
  }
}
