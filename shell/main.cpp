// Kestrane desktop application: start-up.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "application.h"
#include "menu.h"
#include "startup.h"

namespace {

#ifdef KESTRANE_TEST_SETTINGS
// Probe builds only: KESTRANE_TEST_FAILURE=context or =menu makes that start-up step fail, so
// that the exit paths run as a real process.
bool testFailure(const char* step) {
  // An unset variable gives null, and the null test must come first: building a std::string from
  // null is undefined behaviour.
  const char* failure = std::getenv("KESTRANE_TEST_FAILURE");
  return failure && std::string(failure) == step;
}
#else
// In other builds the checks are constantly false and the environment is not read.
constexpr bool testFailure(const char*) { return false; }
#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto context = kestrane::prepareStart(arguments, [] {
    if (testFailure("context")) throw std::runtime_error("test failure");
  });
  // The error value is itself the exit status.
  if (!context) return context.error();

  // Lives outside the block so that the path survives the application. execv runs no destructors,
  // so the application has to be destroyed before the process is replaced.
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
    if (!ran) return kestrane::runFailed(ran.error());
    status = *ran;
    if (app.restartRequested()) executable = app.executablePath();
  }
  if (!executable.empty()) {
    // Returns only on failure. The new process gets the same argv, program name included.
    execv(executable.c_str(), argv);
    std::perror("kestrane: restart failed");
    return 1;
  }
  return status;
}
