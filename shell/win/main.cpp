// Kestrane desktop application on Windows: start-up.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "application.h"
#include "context.h"
#include "start_request.h"
#include "updater/running_process.h"

namespace {

constexpr int kStartupFailure = 101;

int printUsage() {
  std::printf(
      "Usage: kestrane [--version | --help | URL]\n"
      "  Starts the Kestrane desktop client.\n"
      "  URL         a kestrane:// link, handed to the running instance if there is one\n"
      "  --version   print the version and exit\n"
      "  --help      print this help and exit\n");
  return 0;
}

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
  switch (kestrane::startRequestFromArguments(arguments)) {
    case kestrane::StartRequest::PrintVersion: {
      auto config = kestrane::builtAppConfig();
      std::printf("%s %s\n", config.productName.c_str(), config.version.c_str());
      return 0;
    }
    case kestrane::StartRequest::PrintHelp:
      return printUsage();
    case kestrane::StartRequest::Run:
      break;
  }

  auto context = kestrane::createContextOnThread([] {
    auto config = kestrane::builtAppConfig();
    return std::make_unique<kestrane::AppContext>(
        kestrane::AppContext{std::move(config), kestrane::mainWindowPermissions(),
                             kestrane::AssetTable(kestrane::kEmbeddedAssets)});
  });
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return kStartupFailure;
  }

  bool restart = false;
  int status = 0;
  {
    kestrane::win::Application app(std::move(*context), arguments);
    auto ran = app.run(testHooks());
    if (!ran) {
      std::fprintf(stderr, "error while running Kestrane application: %s\n", ran.error().c_str());
      return kStartupFailure;
    }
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
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return status;
}
