#pragma once
// What every desktop program (GTK and Windows) does between its command line and its
// application: answer --version and --help at once, or build the context on its own thread; and
// how a start that failed ends. Compiled into each executable, beside its built settings.
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "context.h"

namespace kestrane {

inline constexpr int kStartupFailure = 101;

// The context built from this executable's configuration, permission set and embedded assets,
// made on a thread of its own after `beforeMaking` (a test build's failure) ran there. Else the
// exit status to return at once: 0 for the version or the usage (printed), kStartupFailure for a
// context that failed (its line printed).
std::expected<std::unique_ptr<AppContext>, int> prepareStart(
    std::span<const std::string> arguments, const std::function<void()>& beforeMaking = {});

// Prints why running the application failed: the exit status to return.
int runFailed(const std::string& error);

}  // namespace kestrane
