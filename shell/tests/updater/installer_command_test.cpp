/*
 * Checks the program and arguments with which a downloaded Windows installer is started, for both
 * the NSIS and the MSI kind. The install mode picks the interface flags, and the application's own
 * arguments are quoted and passed along for the relaunch. An NSIS package is itself the program,
 * while an MSI package is handed to `msiexec`. No process is started; the tests compare texts.
 */
#include "updater/installer_command.h"

#include <gtest/gtest.h>

using namespace kestrane::updater;

TEST(InstallerCommandTest, NsisArgumentsByInstallMode) {
  const std::vector<std::string> args = {"--flag", "two words"};
  // Basic UI gets neither a silence flag nor `/R`. The application's arguments come after `/ARGS`,
  // each one quoted by itself.
  const std::pair<InstallMode, std::vector<std::string>> cases[] = {
      {InstallMode::Passive, {"/P", "/R", "/UPDATE", "/ARGS", "--flag", "\"two words\""}},
      {InstallMode::Quiet, {"/S", "/R", "/UPDATE", "/ARGS", "--flag", "\"two words\""}},
      {InstallMode::BasicUi, {"/UPDATE", "/ARGS", "--flag", "\"two words\""}},
  };
  for (const auto& [mode, expected] : cases) {
    auto command = nsisCommand("C:\\Temp\\x\\setup.exe", mode, args);
    EXPECT_EQ(command.program, "C:\\Temp\\x\\setup.exe");
    EXPECT_EQ(command.args, expected);
  }
  // The parameters are joined by single blanks, and `/ARGS` stays even when nothing follows it.
  EXPECT_EQ(nsisCommand("s.exe", InstallMode::Passive, {}).parameters(), "/P /R /UPDATE /ARGS");
}

TEST(InstallerCommandTest, MsiexecPathAndArgumentsByInstallMode) {
  // The mode changes one flag; the rest of the command is the same for all three.
  const std::pair<InstallMode, const char*> cases[] = {{InstallMode::Passive, "/passive"},
                                                       {InstallMode::Quiet, "/quiet"},
                                                       {InstallMode::BasicUi, "/qb+"}};
  for (const auto& [mode, flag] : cases) {
    // The last parameter is the Windows directory, from which the full path of `msiexec.exe` is
    // built. Without it the bare program name is used.
    auto command =
        msiexecCommand("C:\\Temp\\k.msi", mode, {"--a", "b"}, std::string("C:\\Windows"));
    EXPECT_EQ(command.program, "C:\\Windows\\System32\\msiexec.exe");
    EXPECT_EQ(command.args,
              (std::vector<std::string>{"/i", "\"C:\\Temp\\k.msi\"", flag, "/promptrestart",
                                        "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"--a b\""}));
  }
  EXPECT_EQ(msiexecCommand("k.msi", InstallMode::Passive, {}, std::nullopt).program, "msiexec.exe");
  // A quote in an argument cannot end the property value.
  auto injected = msiexecCommand("k.msi", InstallMode::Passive, {"x\" EVIL=1"}, std::nullopt);
  // Two layers of quoting meet here. The argument `x" EVIL=1` is first quoted to `"x\" EVIL=1"`,
  // then each quote is doubled for the property value, and finally the whole is put in quotes.
  EXPECT_EQ(injected.args.back(), "LAUNCHAPPARGS=\"\"\"x\\\"\" EVIL=1\"\"\"");
}

TEST(InstallerCommandTest, PathsAreUtf8) {
  const std::filesystem::path installer(u8"C:\\Users\\Zoë\\Temp\\setup.exe");
  // The letter ë must come out as the two bytes C3 AB, not as a character of the local code page.
  EXPECT_EQ(nsisCommand(installer, InstallMode::Quiet, {}).program,
            "C:\\Users\\Zo\xC3\xAB\\Temp\\setup.exe");
  EXPECT_EQ(msiexecCommand(u8"C:\\Zoë\\k.msi", InstallMode::Quiet, {}, std::nullopt).args[1],
            "\"C:\\Zo\xC3\xAB\\k.msi\"");
}

// Each quoted form is read back unchanged by the Windows command-line parser
// (CommandLineToArgvW): backslashes double only before a quote.
TEST(InstallerCommandTest, WindowsArgumentQuoting) {
  // The backslash in `a\b` stays single, but the last one of `C:\Program Files\` is doubled, since
  // the closing quote follows it. An empty argument needs a pair of quotes, or it would vanish
  // from the command line. `&` needs no quoting for this parser.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"a\\b", "a\\b"},
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b c", "\"a\\\\\\\"b c\""},
      {"kestrane://auth/callback?code=x&state=y", "kestrane://auth/callback?code=x&state=y"},
  };
  for (const auto& [argument, quoted] : cases)
    EXPECT_EQ(quoteWindowsArgument(argument), quoted) << argument;
}
