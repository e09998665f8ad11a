#pragma once
// Text as characters rather than bytes: UTF-8 checks, lengths, cuts and trims that never split
// a character; and the service's one way to read a whole number and to lower-case.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::devservice {

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates.
bool isUtf8(std::string_view text);

// The number of characters (code points) of well-formed UTF-8 text.
size_t characterCount(std::string_view text);

// The first `count` characters of well-formed UTF-8 text (all of it when shorter).
std::string_view firstCharacters(std::string_view text, size_t count);

// Without the Unicode white space (no-break spaces, ideographic space...) at either end.
std::string_view trimSpace(std::string_view text);

// A C0 or C1 control character or DEL; tab, line feed and carriage return are allowed when
// `allowLineBreaks` is set.
bool hasControlCharacter(std::string_view text, bool allowLineBreaks);

// A whole number in decimal digits (with an optional leading "-") and nothing else, within
// the range of int64_t.
std::optional<int64_t> wholeNumber(std::string_view text);

// ASCII letters lower-cased; every other byte as it is.
std::string lowerAscii(std::string text);

}  // namespace kestrane::devservice
