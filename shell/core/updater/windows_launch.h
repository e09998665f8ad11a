#pragma once
// Starting a Windows installer with the system's "open" action.
#include <expected>
#include <string>

#include "updater/installer_command.h"

namespace kestrane::updater {

// The text of a ShellExecute result code, which is a failure when at most 32.
std::string shellExecuteErrorText(long long code);

#ifdef _WIN32
// Starts the command's program with its parameters; a program that did not start (a missing
// file, a refused elevation) is an error.
std::expected<void, std::string> launchInstaller(const InstallerCommand& command);
#endif

}  // namespace kestrane::updater
