#pragma once
// What a start of the program asks for, read from its command line.
#include <span>
#include <string>

namespace kestrane {

enum class StartRequest { Run, PrintVersion, PrintHelp };

// "--version" and "--help" (or "-h") as the only argument answer at once; anything else runs.
StartRequest startRequestFromArguments(std::span<const std::string> arguments);

}  // namespace kestrane
