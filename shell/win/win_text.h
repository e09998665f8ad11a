#pragma once
// UTF-8 and the system's UTF-16 text.
#include <string>
#include <string_view>

#include "updater/running_process.h"

namespace kestrane::win {

using updater::utf8FromWide;
using updater::wideFromUtf8;

}  // namespace kestrane::win
