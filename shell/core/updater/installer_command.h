#pragma once
// The Windows installer command lines: an NSIS installer, or msiexec for an MSI package.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::updater {

enum class InstallMode { BasicUi, Quiet, Passive };

struct InstallerCommand {
  std::string program;  // UTF-8
  std::vector<std::string> args;

  // The arguments as one parameter string for the system's "open" action.
  std::string parameters() const;
};

InstallerCommand nsisCommand(const std::filesystem::path& installer, InstallMode mode,
                             const std::vector<std::string>& currentArgs);

// `systemRoot` is the SYSTEMROOT environment variable, if set.
InstallerCommand msiexecCommand(const std::filesystem::path& package, InstallMode mode,
                                const std::vector<std::string>& currentArgs,
                                const std::optional<std::string>& systemRoot);

// Quotes one argument so that the Windows command-line parser reads it back unchanged.
std::string quoteWindowsArgument(const std::string& arg);

}  // namespace kestrane::updater
