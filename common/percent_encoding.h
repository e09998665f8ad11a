#pragma once
// Percent-encoding of URL components (RFC 3986).
#include <string>
#include <string_view>

namespace kestrane {

// Decodes every %XX escape once; malformed escapes are kept as written. "+" stays "+".
std::string percentDecode(std::string_view text);

// Encodes every byte except the unreserved characters (letters, digits, "-", ".", "_", "~"),
// so the result is safe as a path segment, query name or query value.
std::string percentEncode(std::string_view text);

}  // namespace kestrane
