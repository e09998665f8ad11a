#pragma once
// The shell's caps on what it holds in memory for the page, in one place for every platform.
#include <cstddef>

namespace kestrane {

// The largest request body a page may send, held in memory before it is forwarded.
inline constexpr std::size_t kMaxPageRequestBodyBytes = 64 * 1024 * 1024;
// The largest answer of the service held in memory for the page (the live stream excepted,
// which is passed on as it arrives).
inline constexpr std::size_t kMaxServiceAnswerBytes = 64 * 1024 * 1024;
// The largest text the page may save to a file.
inline constexpr std::size_t kMaxSavedTextBytes = 8 * 1024 * 1024;
// Scoped arguments longer than this are refused before any pattern sees them.
inline constexpr std::size_t kMaxScopedArgumentLength = 16 * 1024;

}  // namespace kestrane
