#pragma once
// Which asset answers a request path: the lookup with its fallbacks, shared by the
// desktop shell (embedded table) and the reference service (a directory on disk).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// Decodes %XX escapes; malformed escapes are kept as written.
std::string percentDecode(std::string_view text);

using AssetExists = std::function<bool(std::string_view key)>;
using DebugLog = std::function<void(const std::string& line)>;

// Resolves a request path to the key of an existing asset (a path without a leading "/"),
// trying the path, then ".html", then "/index.html", then "index.html". Each failed step
// writes one debug line. Empty when not even "index.html" exists.
std::optional<std::string> resolveAssetPath(std::string_view requestPath, const AssetExists& exists,
                                            const DebugLog& debug = {});

// The content type served for an asset key, by its extension.
std::string_view contentTypeFor(std::string_view key);

// True when a request path belongs to the service rather than to the asset table.
bool isServicePath(std::string_view requestPath);

}  // namespace kestrane
