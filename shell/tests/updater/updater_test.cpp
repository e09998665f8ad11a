/*
 * Tests the Updater directly: creating it from settings, checking a manifest, and downloading,
 * verifying and installing a package. The fixture joins a local release server, a fresh signing
 * key and a scratch directory, and settings() ties them together. Most tests publish an offer,
 * obtain an Update through checkedUpdate() and pass it to another Updater. They then compare the
 * error text, the installed file and the requests the server logged. The request log is what shows
 * that a package was refused before it was fetched.
 */
#include "updater/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "release_server.h"

using namespace kestrane::updater;
using namespace kestrane::updater::testing;

namespace {

// Each test gets its own server, key and directory, so neither replies nor logged requests carry
// over.
class UpdaterTest : public ::testing::Test {
 protected:
  ReleaseServer server;
  TestKey key;
  ScratchDir dir;

  // Names an executable but doesn't create it. Tests that look at the installed file write it
  // themselves.
  UpdaterSettings settings() {
    UpdaterSettings s;
    s.endpoint = server.url(kManifestPath);
    s.pubkey = key.pubkey();
    s.currentVersion = "0.0.32";
    s.executable = dir.path / "kestrane";
    return s;
  }

  // Builds a new Updater on each call, so what passes from a check to a download is only the
  // Update value.
  Updater updater() {
    auto u = Updater::create(settings());
    EXPECT_TRUE(u) << u.error();
    return std::move(*u);
  }

  // Serves a manifest offering `version` with `package` signed as given.
  void offer(const std::string& version, const std::string& package, const std::string& signature) {
    server.set("/package", {200, package, "application/octet-stream"});
    // Uses the form with one entry per platform. The default trusted comment of TestKey::sign()
    // names version 0.0.33, so an offer of another version needs a comment to match.
    nlohmann::json manifest = {
        {"version", version},
        {"platforms",
         {{"linux-x86_64", {{"url", server.url("/package")}, {"signature", signature}}}}}};
    server.set(kManifestPath, {200, manifest.dump()});
  }

  Update checkedUpdate() {
    auto checked = updater().check();
    EXPECT_TRUE(checked && *checked);
    // The outer value says whether the check succeeded, the inner one whether it found an update.
    // If either is missing, the failure is already recorded and an empty Update is returned.
    return checked && *checked ? **checked : Update{};
  }
};

TEST_F(UpdaterTest, CheckOutcomes) {
  struct Case {
    const char* name;
    Reply reply;
    // With no version and no error text, the case expects a successful check that finds nothing.
    std::optional<std::string> version;  // the update offered
    std::string error;                   // or the error text
  };
  // Completes the JSON object begun in each case. The check accepts the signature "s" for a newer
  // version, so verification belongs to the download and not to the check.
  const std::string signedEntry = R"(,"url":"http://127.0.0.1:9/p","signature":"s"})";
  // Versions compare by semantic-version rules: 0.0.32-beta is below 0.0.32, but 0.0.33-beta is
  // above it. The last case offers the lower version 0.0.1 and still expects an error, so a
  // missing signature is reported even when there is nothing to update to.
  const Case cases[] = {
      {"equal", {200, R"({"version":"0.0.32")" + signedEntry}, std::nullopt, ""},
      {"lower", {200, R"({"version":"0.0.31")" + signedEntry}, std::nullopt, ""},
      {"pre-release of current",
       {200, R"({"version":"0.0.32-beta")" + signedEntry},
       std::nullopt,
       ""},
      {"newer pre-release", {200, R"({"version":"0.0.33-beta")" + signedEntry}, "0.0.33-beta", ""},
      {"no content", {204, ""}, std::nullopt, ""},
      {"not found",
       {404, "missing"},
       std::nullopt,
       "Could not fetch a valid release JSON from the remote"},
      {"server error",
       {500, "{}"},
       std::nullopt,
       "Could not fetch a valid release JSON from the remote"},
      {"missing platform",
       {200, R"({"version":"0.0.33","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"},
       std::nullopt,
       "the platform `linux-x86_64` was not found on the response `platforms` object"},
      {"dynamic without signature",
       {200, R"({"version":"0.0.1","url":"u"})"},
       std::nullopt,
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    server.set(kManifestPath, c.reply);
    auto result = updater().check();
    if (!c.error.empty()) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      // Comparing presence first makes it valid to read the offered version below.
      ASSERT_EQ(result->has_value(), c.version.has_value()) << c.name;
      if (c.version) {
        EXPECT_EQ((*result)->version, *c.version) << c.name;
      }
    }
  }
  // This is a copy of the log, so indexing it by header name is harmless. A header that was not
  // sent reads as an empty string.
  auto headers = server.requestHeaders();
  ASSERT_FALSE(headers.empty());
  EXPECT_EQ(headers.back()["Accept"], "application/json");
  EXPECT_EQ(headers.back()["User-Agent"], "kestrane-updater/0.0.32");
}

TEST_F(UpdaterTest, TransportFailureIsTheError) {
  auto s = settings();
  s.endpoint = "http://127.0.0.1:1/kestrane-latest.json";
  auto result = Updater::create(s)->check();
  ASSERT_FALSE(result);
  // Only the host is looked for, because the rest of the message depends on the transport.
  EXPECT_NE(result.error().find("127.0.0.1"), std::string::npos) << result.error();
}

TEST_F(UpdaterTest, SettingsThatMakeNoUpdater) {
  // Each block starts from working settings and spoils one field, so the refusal can only come
  // from that field.
  auto noKey = settings();
  noKey.pubkey.clear();
  EXPECT_FALSE(Updater::create(noKey));
  auto badKey = settings();
  badKey.pubkey = "not a key";
  EXPECT_FALSE(Updater::create(badKey));
  auto noEndpoint = settings();
  noEndpoint.endpoint.clear();
  EXPECT_FALSE(Updater::create(noEndpoint));
}

TEST_F(UpdaterTest, DownloadsVerifiesAndReplacesExecutable) {
  writeFile(dir.path / "kestrane", "old");
  ::chmod((dir.path / "kestrane").c_str(), 0755);
  // The package starts with a valid ELF image because content of an unknown kind is refused at
  // install. The padding brings it to 300120 bytes.
  const std::string package = kElf + std::string(300000, 'n');
  offer("0.0.33", package, key.sign(package));
  auto update = checkedUpdate();
  EXPECT_EQ(update.version, "0.0.33");

  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  int finished = 0;
  auto installed = updater().downloadAndInstall(
      update,
      [&](std::size_t chunk, std::optional<std::uint64_t> length) {
        // The finish callback must not run before the last chunk has been reported.
        EXPECT_EQ(finished, 0);
        received += chunk;
        total = length;
      },
      [&] { ++finished; });
  ASSERT_TRUE(installed) << installed.error();
  // The chunk sizes must add up to the whole package however the transfer was split.
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(total, package.size());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(readFile(dir.path / "kestrane"), package);
  // The last request is the one for the package, which asks for binary data where the check asks
  // for JSON.
  EXPECT_EQ(server.requestHeaders().back()["Accept"], "application/octet-stream");
}

TEST_F(UpdaterTest, NothingIsInstalledUnlessTheSignatureVerifies) {
  const std::string package = kElf + "new";
  struct Case {
    const char* name;
    // Kept apart from the signature, so a case can sign one package and serve another.
    std::string servedPackage;
    std::string signature;
    std::string error;
  };
  // In the tampered cases the signature belongs to the package without the added "!". The last
  // case is signed correctly, so only its content can cause the refusal.
  const Case cases[] = {
      {"another key", package, TestKey().sign(package), "The signature verification failed"},
      {"tampered package", package + "!", key.sign(package), "The signature verification failed"},
      {"legacy signature, tampered", package + "!", key.sign(package, false),
       "The signature verification failed"},
      {"undecodable signature", package, "#not base64#", "The signature could not be decoded"},
      {"malformed signature", package, base64("untrusted comment: x\n"),
       "Invalid encoding in minisign data"},
      {"unknown package kind", "plain text", key.sign("plain text"),
       "Invalid updater binary format"},
  };
  for (const auto& c : cases) {
    writeFile(dir.path / "kestrane", "old");
    offer("0.0.33", c.servedPackage, c.signature);
    // Both callbacks may be left empty.
    auto installed = updater().downloadAndInstall(checkedUpdate(), {}, {});
    ASSERT_FALSE(installed) << c.name;
    // Compares only the start of the text, so an error may carry further detail.
    EXPECT_TRUE(installed.error().starts_with(c.error)) << c.name << ": " << installed.error();
    EXPECT_EQ(readFile(dir.path / "kestrane"), "old") << c.name;
  }
}

TEST_F(UpdaterTest, PackageNotFound) {
  writeFile(dir.path / "kestrane", "old");
  offer("0.0.33", "", key.sign(""));
  // Replaces the package reply that offer() has just set, so the order matters. The signature
  // stays valid, which lets the update get as far as the download.
  server.set("/package", {404, "gone", "text/plain"});
  int chunks = 0;
  auto installed = updater().downloadAndInstall(checkedUpdate(), [&](auto, auto) { ++chunks; }, {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Download request failed with status: 404 Not Found");
  // The body "gone" of the error reply must not be reported as package data.
  EXPECT_EQ(chunks, 0);
  EXPECT_EQ(readFile(dir.path / "kestrane"), "old");
}

// libcurl calls the chunk handler; what it throws must not unwind through libcurl.
TEST_F(UpdaterTest, ExceptionInATransferCallbackFailsTheDownload) {
  writeFile(dir.path / "kestrane", "old");
  const std::string package = kElf + "new";
  offer("0.0.33", package, key.sign(package));
  auto installed = updater().downloadAndInstall(
      checkedUpdate(), [](auto, auto) -> void { throw std::runtime_error("the display is gone"); },
      {});
  ASSERT_FALSE(installed);
  // The text of the exception is kept in the error, so the cause isn't lost on its way out of the
  // transfer.
  EXPECT_EQ(installed.error(), "the transfer failed: the display is gone");
  EXPECT_EQ(readFile(dir.path / "kestrane"), "old");
}

TEST_F(UpdaterTest, SignatureOfAnotherKeyIdFailsBeforeTheDownload) {
  // The same secret key under another key id: only the key-id comparison can refuse it.
  TestKey renamed = key;
  // Inverting all bits of one byte is sure to give a different id: 0x12 becomes 0xed. The settings
  // still hold the id of the original key.
  renamed.keyId[0] ^= 0xff;
  const std::string package = kElf + "new";
  offer("0.0.33", package, renamed.sign(package));
  auto update = checkedUpdate();
  auto verified = updater().downloadAndVerify(update, {}, {});
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "The signature verification failed");
  auto paths = server.requestedPaths();
  // The key id is part of the signature in the manifest, so the mismatch is found without
  // requesting the package.
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/package"), 0);
}

TEST_F(UpdaterTest, APackageSignedForAnotherVersionIsRefusedBeforeTheDownload) {
  const std::string package = kElf + "old release";
  struct Case {
    const char* comment;
    std::string error;
  };
  const Case cases[] = {
      {"kestrane 0.0.1 kestrane-0.0.1-linux-x86_64.tar.gz",
       "The package is signed as version 0.0.1, not the offered version 0.0.33"},
      {"timestamp:0\tfile:package",
       "The package is signed as version (none), not the offered version 0.0.33"},
      {"kestrane 0.0.33.1 package",
       "The package is signed as version 0.0.33.1, not the offered version 0.0.33"},
  };
  for (const auto& c : cases) {
    offer("0.0.33", package, key.sign(package, true, c.comment));
    auto verified = updater().downloadAndVerify(checkedUpdate(), {}, {});
    ASSERT_FALSE(verified) << c.comment;
    EXPECT_EQ(verified.error(), c.error);
  }
  // Counted before the matching offer below, which does fetch the package.
  auto paths = server.requestedPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/package"), 0);
  // The same package with a matching comment is accepted, so the refusals above came from the
  // version alone.
  offer("0.0.33", package, key.sign(package, true, "kestrane 0.0.33 kestrane-0.0.33.tar.gz"));
  EXPECT_TRUE(updater().downloadAndVerify(checkedUpdate(), {}, {}));
}

TEST_F(UpdaterTest, APackageBeyondTheCapStopsAtTheCap) {
  // The package has 4194304 bytes of padding after the ELF image, about four times the cap of
  // 1048576 set below.
  const std::string package = kElf + std::string(4 << 20, 'x');
  offer("0.0.33", package, key.sign(package));
  auto s = settings();
  s.maxPackageSize = 1 << 20;
  std::uint64_t received = 0;
  for (bool chunked : {false, true}) {  // with and without a length announced
    // Replaces the reply from offer() with the same bytes, changing only whether a length is
    // announced.
    server.set("/package", {200, package, "application/octet-stream", "", chunked});
    received = 0;
    auto update = Updater::create(s)->check();
    ASSERT_TRUE(update && *update);
    auto verified = Updater::create(s)->downloadAndVerify(
        **update, [&](std::size_t length, auto) { received += length; }, {});
    ASSERT_FALSE(verified) << chunked;
    EXPECT_EQ(verified.error(), "the update package is larger than 1 MiB") << chunked;
    // The callback may see less than the cap, or nothing, but never more.
    EXPECT_LE(received, std::uint64_t{1} << 20) << chunked;
  }
}

TEST_F(UpdaterTest, ManifestIsCappedAfterDecoding) {
  // About 2 KiB on the wire once the server compresses it, 2 MiB decoded.
  server.set(kManifestPath,
             {200, R"({"version":"0.0.33","notes":")" + std::string(2 << 20, ' ') + R"("})"});
  // The limit of 1024 KiB applies to the decoded text. A limit on the transferred bytes would let
  // this manifest through.
  auto checked = updater().check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "the update manifest is larger than 1024 KiB");
  // Shows that the client offered to accept compression. Without that the server would send the
  // manifest uncompressed and the test would miss its point.
  EXPECT_EQ(server.requestHeaders().back()["Accept-Encoding"].empty(), false);
}

TEST_F(UpdaterTest, PackageIsStoredAsSentNeverDecoded) {
  const std::string compressed = gzip(std::string(1 << 20, 'z'));
  offer("0.0.33", compressed, key.sign(compressed));
  // The header invites the client to unpack the body. The signature covers the compressed bytes,
  // so decoding them would make verification fail.
  server.set("/package", {200, compressed, "application/octet-stream", "gzip"});
  auto verified = updater().downloadAndVerify(checkedUpdate(), {}, {});
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(readFile(verified->file), compressed);
}

TEST_F(UpdaterTest, UserAgentFollowsTheVersion) {
  server.set(kManifestPath, {204, ""});
  auto s = settings();
  s.currentVersion = "1.2.3";
  // Status 204 counts as a successful check without an update, so only the outer value is tested.
  ASSERT_TRUE(Updater::create(s)->check());
  EXPECT_EQ(server.requestHeaders().back()["User-Agent"], "kestrane-updater/1.2.3");
}

TEST_F(UpdaterTest, StopCancelsTheCheck) {
  server.set(kManifestPath, {204, ""});
  std::stop_source stop;
  // The stop is requested before the check begins, so the outcome doesn't depend on timing. The
  // server would otherwise answer 204 and the check would succeed.
  stop.request_stop();
  auto s = settings();
  s.stop = stop.get_token();
  auto checked = Updater::create(s)->check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "the update was cancelled");
}

}  // namespace
