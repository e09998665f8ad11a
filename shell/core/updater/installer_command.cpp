/*
 * Builds the program and arguments that start a downloaded installer, either an NSIS executable or
 * an MSI package through msiexec. The arguments are already quoted for a Windows command line, so
 * parameters() merely joins them with spaces. The running program's own arguments go along for the
 * relaunch.
 */
#include "updater/installer_command.h"

namespace kestrane::updater {

namespace {

// Paths as UTF-8 on every platform; the launch converts them to UTF-16 for Windows.
std::string utf8Path(const std::filesystem::path& path) {
  auto text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace

std::string quoteWindowsArgument(const std::string& arg) {
  // An empty argument must be quoted too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    // Backslashes are held back until the next character shows whether they precede a quote: a\b
    // stays as it is, while a\"b becomes "a\\\"b".
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string InstallerCommand::parameters() const {
  std::string out;
  for (const auto& arg : args) {
    if (!out.empty()) out += ' ';
    out += arg;
  }
  return out;
}

InstallerCommand nsisCommand(const std::filesystem::path& installer, InstallMode mode,
                             const std::vector<std::string>& currentArgs) {
  InstallerCommand command{utf8Path(installer), {}};
  if (mode == InstallMode::Passive) command.args = {"/P", "/R"};
  if (mode == InstallMode::Quiet) command.args = {"/S", "/R"};
  command.args.push_back("/UPDATE");
  command.args.push_back("/ARGS");
  // These come last, after /ARGS, each quoted as an argument of its own.
  for (const auto& arg : currentArgs) command.args.push_back(quoteWindowsArgument(arg));
  return command;
}

InstallerCommand msiexecCommand(const std::filesystem::path& package, InstallMode mode,
                                const std::vector<std::string>& currentArgs,
                                const std::optional<std::string>& systemRoot) {
  InstallerCommand command;
  command.program = systemRoot ? *systemRoot + "\\System32\\msiexec.exe" : "msiexec.exe";
  command.args = {"/i", "\"" + utf8Path(package) + "\""};
  command.args.push_back(mode == InstallMode::Passive ? "/passive"
                         : mode == InstallMode::Quiet ? "/quiet"
                                                      : "/qb+");
  command.args.push_back("/promptrestart");
  command.args.push_back("AUTOLAUNCHAPP=True");
  // A quote inside the property value is doubled, so no argument can end it early.
  std::string launchArgs;
  for (const auto& arg : currentArgs) {
    if (!launchArgs.empty()) launchArgs += ' ';
    for (char c : quoteWindowsArgument(arg))
      launchArgs += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  // For the single argument a b the result is LAUNCHAPPARGS="""a b""".
  command.args.push_back("LAUNCHAPPARGS=\"" + launchArgs + "\"");
  return command;
}

}  // namespace kestrane::updater
