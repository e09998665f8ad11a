/*
 * Decides how far a start gets. The arguments are classified first; the two printing requests end
 * with status 0, and only a plain run goes on to build the AppContext through
 * createContextOnThread. The caller receives either sole ownership of the context or an exit
 * status.
 */
#include "startup.h"

#include <cstdio>

#include "start_request.h"

namespace kestrane {

namespace {

void printUsage() {
  std::printf(
      "Usage: kestrane [--version | --help | URL]\n"
      "  Starts the Kestrane desktop client.\n"
      "  URL         a kestrane:// link, handed to the running instance if there is one\n"
      "  --version   print the version and exit\n"
      "  --help      print this help and exit\n");
}

}  // namespace

std::expected<std::unique_ptr<AppContext>, int> prepareStart(
    std::span<const std::string> arguments, const std::function<void()>& beforeMaking) {
  switch (startRequestFromArguments(arguments)) {
    case StartRequest::PrintVersion: {
      auto config = builtAppConfig();
      std::printf("%s %s\n", config.productName.c_str(), config.version.c_str());
      return std::unexpected(0);
    }
    case StartRequest::PrintHelp:
      printUsage();
      return std::unexpected(0);
    case StartRequest::Run:
      break;
  }
  // The callable borrows `beforeMaking` by reference, so it must not run after prepareStart has
  // returned.
  auto context = createContextOnThread([&] {
    if (beforeMaking) beforeMaking();
    return std::make_unique<AppContext>(
        AppContext{builtAppConfig(), mainWindowPermissions(), AssetTable(kEmbeddedAssets)});
  });
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return std::unexpected(kStartupFailure);
  }
  return std::move(*context);
}

// Returns the same status as a failed context; only the line on stderr tells the two apart.
int runFailed(const std::string& error) {
  std::fprintf(stderr, "error while running Kestrane application: %s\n", error.c_str());
  return kStartupFailure;
}

}  // namespace kestrane
