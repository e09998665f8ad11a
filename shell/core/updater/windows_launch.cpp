/*
 * Starts an installer through ShellExecuteW and turns a failed start into a sentence for the user.
 * The error texts sit outside the Windows guard and build on every platform, while the launch
 * itself exists on Windows only.
 */
#include "updater/windows_launch.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "updater/running_process.h"
#endif

namespace kestrane::updater {

std::string shellExecuteErrorText(long long code) {
  // ShellExecute's own codes (SE_ERR_*); 2, 3, 5, 8 and 11 share Win32's meanings.
  switch (code) {
    case 0:
      return "the system is out of memory or resources";
    case 2:
      return "the installer file was not found";
    case 3:
      return "the installer's folder was not found";
    case 5:
      return "access was denied (the elevation was refused)";
    case 8:
      return "there is not enough memory";
    case 11:
      return "the installer is not a valid program";
    case 26:
      return "a sharing violation occurred";
    case 27:
      return "the file association is incomplete";
    // The three DDE failures (timeout, failed, busy) share one text.
    case 28:
    case 29:
    case 30:
      return "the system did not answer in time";
    case 31:
      return "no program is associated with the installer's file type";
    case 32:
      return "a library the installer needs was not found";
    default:
      return "error " + std::to_string(code);
  }
}

#ifdef _WIN32
std::expected<void, std::string> launchInstaller(const InstallerCommand& command) {
  // The converted strings are temporaries that live until the end of this full expression, so
  // their pointers stay valid throughout the call.
  HINSTANCE result = ShellExecuteW(nullptr, L"open", wideFromUtf8(command.program).c_str(),
                                   wideFromUtf8(command.parameters()).c_str(), nullptr, SW_SHOW);
  // The returned HINSTANCE is no real handle, only an integer in a pointer's type.
  auto code = reinterpret_cast<INT_PTR>(result);
  // 32 is itself a failure (a missing DLL): 5 gives the "access was denied" text, 42 counts as
  // started.
  if (code <= 32)
    return std::unexpected("The installer could not be started: " + shellExecuteErrorText(code));
  return {};
}
#endif

}  // namespace kestrane::updater
