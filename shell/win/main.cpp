// Kestrane desktop application on Windows: start-up.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "application.h"
#include "owned_handle.h"
#include "startup.h"
#include "updater/running_process.h"

namespace {

kestrane::win::TestHooks testHooks() {
  kestrane::win::TestHooks hooks;
#ifdef KESTRANE_TEST_SETTINGS
  // Test builds only: where received links are written, a file written once the window is up,
  // and a window that then stops answering.
  if (const char* log = std::getenv("KESTRANE_TEST_LINK_LOG")) hooks.linkLog = log;
  if (const char* ready = std::getenv("KESTRANE_TEST_READY")) hooks.readyFile = ready;
  hooks.hang = std::getenv("KESTRANE_TEST_HANG") != nullptr;
#endif
  return hooks;
}

}  // namespace

int main() {
  std::vector<std::string> arguments = kestrane::updater::runningArguments();
  auto context = kestrane::prepareStart(arguments);
  if (!context) return context.error();

  bool restart = false;
  int status = 0;
  {
    kestrane::win::Application app(std::move(*context), arguments);
    auto ran = app.run(testHooks());
    if (!ran) return kestrane::runFailed(ran.error());
    status = *ran;
    restart = app.restartRequested();
  }
  if (restart) {
    // The same executable with the same command line, as a new process.
    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    auto executable = kestrane::updater::runningExecutable();
    if (!executable || !CreateProcessW(executable->c_str(), commandLine.data(), nullptr, nullptr,
                                       FALSE, 0, nullptr, nullptr, &startup, &process)) {
      std::fprintf(stderr, "kestrane: restart failed\n");
      return 1;
    }
    // The new process runs on its own: this one keeps no handle of it.
    kestrane::OwnedHandle thread(process.hThread), started(process.hProcess);
  }
  return status;
}
