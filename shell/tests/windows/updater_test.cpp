// The updater on WinHTTP and libsodium under Wine, against the reference service's release
// endpoint: the driver (windows_test.py) lays out releases signed with a test key and passes
// the service's address and the public key.
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "updater/package.h"

namespace kestrane::updater {
namespace {

// Drives the updater from the release check to the installer's command line, without starting an
// installer. The fixture builds an updater for one named release from two environment variables.
// The tests then go through check, downloadAndVerify and, for a good package,
// prepareWindowsInstaller, in that order because a later call takes the result of the earlier one.
// Errors and command lines are compared as exact text, so rewording a message in the updater
// breaks a test here.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class WindowsUpdater : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a run without the driver ends with
  // this message and not with a puzzling request error.
  void SetUp() override {
    if (env("KESTRANE_TEST_SERVICE").empty() || env("KESTRANE_TEST_PUBKEY").empty())
      GTEST_FAIL() << "run by windows_test.py, which sets KESTRANE_TEST_SERVICE and _PUBKEY";
  }
  // The release name becomes a directory of the endpoint's path: "good" gives
  // /kestrane/releases/good/kestrane-latest.json after the service's address.
  Updater updater(const std::string& release) const {
    UpdaterSettings settings;
    settings.endpoint =
        env("KESTRANE_TEST_SERVICE") + "/kestrane/releases/" + release + "/kestrane-latest.json";
    settings.pubkey = env("KESTRANE_TEST_PUBKEY");
    settings.currentVersion = "0.0.32";
    settings.arguments = std::vector<std::string>{"kestrane://auth/callback?code=a b"};
    auto created = Updater::create(settings);
    EXPECT_TRUE(created) << (created ? "" : created.error());
    return std::move(*created);
  }
};

TEST_F(WindowsUpdater, ChecksDownloadsVerifiesAndPreparesTheInstaller) {
  EXPECT_EQ(buildTarget(), "windows-x86_64");
  Updater u = updater("good");
  // The result has two layers: the outer one fails with an error, the inner optional is empty when
  // there is nothing to install.
  auto checked = u.check();
  ASSERT_TRUE(checked) << checked.error();
  ASSERT_TRUE(checked->has_value());
  const Update& update = **checked;
  EXPECT_EQ(update.version, "0.0.99");
  EXPECT_EQ(update.target, "windows-x86_64");

  std::uint64_t received = 0;
  bool finished = false;
  auto verified = u.downloadAndVerify(
      update, [&](std::size_t chunk, std::optional<std::uint64_t>) { received += chunk; },
      [&] { finished = true; });
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_TRUE(finished);
  // The chunk sizes must add up to the file on disk, so a chunk reported twice or left out shows
  // here.
  EXPECT_EQ(received, std::filesystem::file_size(verified->file));

  auto installer =
      prepareWindowsInstaller(verified->file, verified->digest, verified->directory.path());
  ASSERT_TRUE(installer) << installer.error();
  EXPECT_EQ(installer->kind, PackageKind::Nsis);
  EXPECT_EQ(installer->file.extension(), ".exe");
  auto command =
      nsisCommand(installer->file, InstallMode::Passive, {"kestrane://auth/callback?code=a b"});
  EXPECT_TRUE(command.program.ends_with("\\installer.exe")) << command.program;
  // The callback argument holds a space, so it has to come out quoted; without quotes the
  // installer would see two arguments.
  EXPECT_EQ(command.parameters(), "/P /R /UPDATE /ARGS \"kestrane://auth/callback?code=a b\"");
}

TEST_F(WindowsUpdater, AnMsiGoesToMsiexecFromSystem32) {
  Updater u = updater("msi");
  auto checked = u.check();
  ASSERT_TRUE(checked && checked->has_value()) << (checked ? "no update" : checked.error());
  auto verified = u.downloadAndVerify(**checked, {}, {});
  ASSERT_TRUE(verified) << verified.error();
  auto installer =
      prepareWindowsInstaller(verified->file, verified->digest, verified->directory.path());
  ASSERT_TRUE(installer) << installer.error();
  EXPECT_EQ(installer->kind, PackageKind::Msi);
  // The Windows directory is passed in, which fixes the expected program as an absolute path that
  // needs no search of PATH.
  auto command = msiexecCommand(installer->file, InstallMode::Passive, {}, "C:\\windows");
  EXPECT_EQ(command.program, "C:\\windows\\System32\\msiexec.exe");
  EXPECT_EQ(command.args.front(), "/i");
}

TEST_F(WindowsUpdater, FailuresSayWhatWentWrong) {
  struct Case {
    const char* release;
    const char* error;
  } cases[] = {
      {"tampered", "The signature verification failed"},
      {"missing-package", "Download request failed with status: 404 Not Found"},
  };
  // Both releases pass the check; what is wrong with them shows at downloadAndVerify.
  for (const auto& c : cases) {
    Updater u = updater(c.release);
    auto checked = u.check();
    ASSERT_TRUE(checked && checked->has_value()) << c.release;
    auto verified = u.downloadAndVerify(**checked, {}, {});
    ASSERT_FALSE(verified) << c.release;
    EXPECT_EQ(verified.error(), c.error) << c.release;
  }
  auto absent = updater("absent").check();
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "Could not fetch a valid release JSON from the remote");
  // Finding no update is a success with an empty optional, whereas the absent release above is an
  // error.
  auto same = updater("same-version").check();
  ASSERT_TRUE(same) << same.error();
  EXPECT_FALSE(same->has_value());
}

}  // namespace
}  // namespace kestrane::updater
