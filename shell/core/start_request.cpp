/*
 * Compares the whole argument list, so "--version" followed by anything else, like an empty list,
 * gives Run.
 */
#include "start_request.h"

namespace kestrane {

StartRequest startRequestFromArguments(std::span<const std::string> arguments) {
  if (arguments.size() == 1 && arguments[0] == "--version") return StartRequest::PrintVersion;
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h"))
    return StartRequest::PrintHelp;
  return StartRequest::Run;
}

}  // namespace kestrane
