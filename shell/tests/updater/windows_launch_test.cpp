// What an installation starts and restarts: the running process, a private temporary folder,
// and the launch of an installer (on Windows, under Wine in the tests).
#include "updater/windows_launch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "updater/running_process.h"
#include "updater/temp_dir.h"

using namespace kestrane::updater;

// GoogleTest copies the command line before it strips its own flags, so the comparison holds even
// when the run passes --gtest options.
TEST(RunningProcessTest, ExecutableAndArguments) {
  auto executable = runningExecutable();
  ASSERT_TRUE(executable) << executable.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(*executable)) << executable->string();
  const auto argv = ::testing::internal::GetArgvs();
  // Only the stems are compared, since argv[0] may lack the folder or the extension that the
  // resolved path has.
  EXPECT_EQ(executable->stem(), std::filesystem::path(argv.at(0)).stem());
  EXPECT_EQ(runningArguments(), std::vector<std::string>(argv.begin() + 1, argv.end()));
}

// The inner scope ends the TempDir's life before the last check; kept is a copy of the path that
// outlives it. The folder holds a file by then, so removing an empty directory would not be
// enough.
TEST(TempDirTest, PrivateFolderRemovedWithItsFiles) {
  std::filesystem::path kept;
  {
    auto dir = TempDir::create();
    ASSERT_TRUE(dir) << dir.error();
    kept = dir->path();
    const auto file = kept / std::filesystem::path(u8"Zoë setup.exe");
    // The temporary stream closes at the end of this statement, so both bytes are on disk when the
    // size is read.
    std::ofstream(file, std::ios::binary) << "MZ";
    EXPECT_EQ(std::filesystem::file_size(file), 2u);
    auto other = TempDir::create();
    ASSERT_TRUE(other);
    EXPECT_NE(other->path(), kept);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(WindowsLaunchTest, ShellExecuteFailuresAreNamed) {
  EXPECT_EQ(shellExecuteErrorText(5), "access was denied (the elevation was refused)");
  EXPECT_EQ(shellExecuteErrorText(2), "the installer file was not found");
  EXPECT_EQ(shellExecuteErrorText(4242), "error 4242");
}

#ifdef _WIN32
TEST(WindowsLaunchTest, AnInstallerThatDoesNotStartIsAnError) {
  auto dir = TempDir::create();
  ASSERT_TRUE(dir);
  InstallerCommand command{(dir->path() / "missing-setup.exe").string(), {"/S"}};
  auto launched = launchInstaller(command);
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(),
            "The installer could not be started: the installer file was not found");
}

TEST(WindowsLaunchTest, WideTextRoundTrips) {
  // The last text mixes three-byte characters with a four-byte one, which needs a surrogate pair
  // in UTF-16.
  for (std::string text : {"", "plain", "Zo\xC3\xAB", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB0"})
    EXPECT_EQ(utf8FromWide(wideFromUtf8(text)), text);
  // Pins the wide form itself, because two conversions with matching mistakes would still
  // round-trip.
  EXPECT_EQ(wideFromUtf8("Zo\xC3\xAB"), L"Zo\u00EB");
}
#endif
