/*
 * Drives runUpdateCheck() from the manifest request to the restart and checks the dialogs a user
 * would see. The fixture supplies a platform that records dialogs, runs tasks immediately and
 * counts restarts, so when a call returns its outcome can be inspected without waiting. Tests
 * publish a manifest and package on the local server, then play the user by calling the stored
 * answer callbacks. The installed program is a small file holding "old", which shows whether an
 * install took place.
 */
#include "updater/update_flow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "release_server.h"

using namespace kestrane::updater;
using namespace kestrane::updater::testing;

namespace {

// A dialog as the flow requested it. The callback is kept, so the test decides when and how it is
// answered.
struct ShownDialog {
  std::string title, text;
  std::function<void(bool)> onAnswer;
};

// Records dialogs; tasks run at once on the calling thread.
class FlowTest : public ::testing::Test {
 protected:
  ReleaseServer server;
  TestKey key;
  ScratchDir dir;
  std::vector<ShownDialog> dialogs;
  int restarts = 0;
  UpdateFlowPlatform platform{
      [this](std::string title, std::string text, std::function<void(bool)> onAnswer) {
        dialogs.push_back({std::move(title), std::move(text), std::move(onAnswer)});
      },
      [](std::function<void()> task) { task(); }, [this] { ++restarts; }};

  UpdaterSettings settings() {
    UpdaterSettings s;
    s.endpoint = server.url(kManifestPath);
    s.pubkey = key.pubkey();
    s.currentVersion = "0.0.32";
    s.executable = dir.path / "kestrane";
    // Each call puts "old" back, so a test that loops over cases starts every round from an
    // unchanged installation.
    writeFile(s.executable, "old");
    return s;
  }

  // Publishes a manifest with url and signature at the top level, without a platforms object. The
  // signature is inserted as given, so a test can pass one that doesn't fit the package.
  void offer(const std::string& version, const std::string& package, const std::string& signature) {
    server.set("/package", {200, package, "application/octet-stream"});
    server.set(kManifestPath,
               {200, R"({"version":")" + version + R"(","url":")" + server.url("/package") +
                         R"(","signature":")" + signature + "\"}"});
  }

  void expectOnly(const std::string& title, const std::string& text) {
    // Stops the helper before dialogs[0] is read when no dialog was shown.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, title);
    EXPECT_EQ(dialogs[0].text, text);
  }
};

TEST_F(FlowTest, CheckOutcomesEndInOneDialog) {
  // The offered version equals the current one, so the placeholder url and signature don't matter.
  server.set(kManifestPath, {200, R"({"version":"0.0.32","url":"u","signature":"s"})"});
  runUpdateCheck(settings(), platform);
  expectOnly("No Update Available", "You are on the latest version.");

  dialogs.clear();
  // Status 204 is the server's way to say there is no update, and gives the same dialog as an
  // equal version.
  server.set(kManifestPath, {204, ""});
  runUpdateCheck(settings(), platform);
  expectOnly("No Update Available", "You are on the latest version.");

  dialogs.clear();
  auto unreachable = settings();
  unreachable.endpoint = "http://127.0.0.1:9" + kManifestPath;  // nothing listens there
  runUpdateCheck(unreachable, platform);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Update Error");
  // Only the start of the text is fixed, because the rest describes the particular connection
  // failure.
  EXPECT_TRUE(
      dialogs[0].text.starts_with("Failed to check for updates: error sending request for url: "))
      << dialogs[0].text;

  dialogs.clear();
  server.set(kManifestPath, {404, "no"});
  runUpdateCheck(settings(), platform);
  expectOnly("Update Error",
             "Failed to check for updates: Could not fetch a valid release JSON from the remote");

  dialogs.clear();
  auto noKey = settings();
  noKey.pubkey.clear();
  runUpdateCheck(noKey, platform);
  ASSERT_EQ(dialogs.size(), 1u);
  // Failing to create the updater is titled "Error", while a check that fails later is titled
  // "Update Error".
  EXPECT_EQ(dialogs[0].title, "Error");
  EXPECT_TRUE(dialogs[0].text.starts_with("Failed to get updater handle: ")) << dialogs[0].text;

  // A key that does not decode is refused when the updater is made, so that such a build never
  // looks healthy.
  dialogs.clear();
  auto badKey = settings();
  badKey.pubkey = "not base64!";
  runUpdateCheck(badKey, platform);
  expectOnly(
      "Error",
      "Failed to get updater handle: The public key could not be decoded, please check if it is "
      "a valid base64 string. The public key must be the base64 content of the minisign "
      "public-key file.");
  EXPECT_EQ(restarts, 0);
}

TEST_F(FlowTest, AcceptedUpdateInstallsThenRestartsWhateverTheAnswer) {
  const std::string package = kElf + "0.0.33";
  offer("0.0.33", package, key.sign(package));
  auto s = settings();
  runUpdateCheck(s, platform);
  expectOnly("Update Available", "New version 0.0.33 available! Download and install?");

  dialogs[0].onAnswer(false);  // declined: nothing happens
  EXPECT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(readFile(s.executable), "old");

  // The same callback is answered a second time, now with yes, which runs download and install
  // before it returns.
  dialogs[0].onAnswer(true);
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[1].title, "Update Success");
  EXPECT_EQ(dialogs[1].text, "Update installed. The app will now restart.");
  EXPECT_EQ(readFile(s.executable), package);
  // The restart waits for the second dialog to be answered, and even the answer false triggers it.
  EXPECT_EQ(restarts, 0);
  dialogs[1].onAnswer(false);
  EXPECT_EQ(restarts, 1);
}

TEST_F(FlowTest, InstallFailuresEndInDialogFive) {
  struct Case {
    const char* name;
    std::function<void()> serve;
    std::string text;
  };
  const std::string package = kElf + "0.0.33";
  const Case cases[] = {
      {"package not found",
       [&] {
         offer("0.0.33", package, key.sign(package));
         // Must follow offer(), which would otherwise put the working package back under this
         // path.
         server.set("/package", {404, "", "text/plain"});
       },
       "Failed to install update: Download request failed with status: 404 Not Found"},
      {"other key", [&] { offer("0.0.33", package, TestKey().sign(package)); },
       "Failed to install update: The signature verification failed"},
  };
  for (const auto& c : cases) {
    dialogs.clear();
    c.serve();
    auto s = settings();
    runUpdateCheck(s, platform);
    ASSERT_EQ(dialogs.size(), 1u) << c.name;
    // The offer itself succeeds in both cases. The failure appears only after the user accepts.
    dialogs[0].onAnswer(true);
    ASSERT_EQ(dialogs.size(), 2u) << c.name;
    EXPECT_EQ(dialogs[1].title, "Update Error") << c.name;
    EXPECT_EQ(dialogs[1].text, c.text) << c.name;
    // A failed install must leave the old program as it was.
    EXPECT_EQ(readFile(s.executable), "old") << c.name;
  }
  EXPECT_EQ(restarts, 0);
}

// A packaged install, or one in a folder this user cannot write, is told that the package manager
// updates it: the dialog offers no installation and nothing is downloaded or changed.
TEST_F(FlowTest, PackageManagedInstallsGetThePackageManagerText) {
  struct Case {
    const char* name;
    std::function<void(UpdaterSettings&)> place;
    // Set for the case that relies on file permissions, which don't hold back root.
    bool asUnprivilegedUser;
  };
  const Case cases[] = {
      {"recorded as a file of the Debian package",
       [&](UpdaterSettings& s) {
         s.packageDatabase = dir.path / "dpkg-info";
         std::filesystem::create_directories(s.packageDatabase);
         // The list holds one path per line. The canonical form is written because the temporary
         // directory may be reached through a symbolic link.
         writeFile(s.packageDatabase / "kestrane.list",
                   "/.\n/usr\n" + std::filesystem::weakly_canonical(s.executable).string() + "\n");
       },
       false},
      {"in a folder that cannot be written",
       [&](UpdaterSettings& s) {
         auto folder = dir.path / "read-only";
         std::filesystem::create_directories(folder);
         s.executable = folder / "kestrane";
         writeFile(s.executable, "old");
         ::chmod(dir.path.c_str(), 0755);
         ::chmod(s.executable.c_str(), 0755);
         ::chmod(folder.c_str(), 0555);
       },
       true},
  };
  const std::string package = kElf + "0.0.33";
  offer("0.0.33", package, key.sign(package));
  for (const auto& c : cases) {
    auto s = settings();
    c.place(s);
    // Returns a bool instead of using test macros, because it may run in a forked child whose
    // recorded failures would never reach the parent.
    auto run = [&] {
      dialogs.clear();
      runUpdateCheck(s, platform);
      if (dialogs.size() != 1 || dialogs[0].title != "Update Available") return false;
      if (dialogs[0].text !=
          "New version 0.0.33 available! This installation is updated by the "
          "system's package manager.")
        return false;
      // The callback may be empty, and calling an empty std::function throws. If there is one,
      // even yes must neither open a dialog nor touch the file.
      if (dialogs[0].onAnswer) dialogs[0].onAnswer(true);
      return dialogs.size() == 1 && readFile(s.executable) == "old";
    };
    if (!c.asUnprivilegedUser || ::geteuid() != 0) {
      EXPECT_TRUE(run()) << c.name << ": " << (dialogs.empty() ? "no dialog" : dialogs[0].text);
    } else {
      // root may write any folder: the check runs as the user nobody.
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      // The group is changed first, since the process may no longer do so once it has given up
      // root. _exit() skips destructors, so the child neither joins a server thread it doesn't
      // have nor deletes the parent's directory.
      if (child == 0) _exit(::setgid(65534) == 0 && ::setuid(65534) == 0 && run() ? 0 : 1);
      int status = 0;
      ::waitpid(child, &status, 0);
      // A child killed by a signal has no exit status, so it must first be shown to have exited
      // normally.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    }
    ::chmod((dir.path / "read-only").c_str(), 0755);
  }
  EXPECT_EQ(restarts, 0);
  // Package requests are recognised by this Accept value, so its absence from all requests shows
  // that nothing was downloaded.
  for (const auto& headers : server.requestHeaders())
    EXPECT_NE(headers.count("Accept") ? headers.at("Accept") : "", "application/octet-stream");
}

}  // namespace
