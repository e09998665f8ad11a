// Kestrane desktop application: start-up.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "application.h"
#include "context.h"
#include "menu.h"
#include "start_request.h"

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

#ifdef KESTRANE_TEST_SETTINGS
// Probe builds only: KESTRANE_TEST_FAILURE=context or =menu makes that start-up step fail, so
// that the exit paths run as a real process.
bool testFailure(const char* step) {
  const char* failure = std::getenv("KESTRANE_TEST_FAILURE");
  return failure && std::string(failure) == step;
}
#else
constexpr bool testFailure(const char*) { return false; }
#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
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
    if (testFailure("context")) throw std::runtime_error("test failure");
    auto config = kestrane::builtAppConfig();
    return std::make_unique<kestrane::AppContext>(
        kestrane::AppContext{std::move(config), kestrane::mainWindowPermissions(),
                             kestrane::AssetTable(kestrane::kEmbeddedAssets)});
  });
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return kStartupFailure;
  }

  std::string executable;
  int status = 0;
  {
    kestrane::gtk::Application app(std::move(*context), arguments);
    app.setMenuBuilder(kestrane::gtk::buildApplicationMenu);
    if (testFailure("menu"))
      app.setMenuBuilder([](kestrane::gtk::Application&)
                             -> std::expected<kestrane::gtk::GObjectPtr<GMenuModel>, std::string> {
        return std::unexpected("failed to create the menu item check_update");
      });
    app.setMenuEventHandler(kestrane::gtk::handleMenuEvent);
    auto ran = app.run();
    if (!ran) {
      std::fprintf(stderr, "error while running Kestrane application: %s\n", ran.error().c_str());
      return kStartupFailure;
    }
    status = *ran;
    if (app.restartRequested()) executable = app.executablePath();
  }
  if (!executable.empty()) {
    execv(executable.c_str(), argv);
    std::perror("kestrane: restart failed");
    return 1;
  }
  return status;
}
