#pragma once
// Which asset answers a request path: the lookup with its fallbacks, shared by the desktop
// shell (embedded table) and the reference service (a directory on disk).
//
// Input contract: every function here takes a request path that is already percent-decoded
// exactly once (what an HTTP server hands its routes), without its query. A host that sees
// the path as sent decodes it once with percentDecode() first; nothing here decodes again.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

using AssetExists = std::function<bool(std::string_view key)>;
using DebugLog = std::function<void(const std::string& line)>;

// Resolves a decoded request path to the key of an existing asset (a path without a leading
// "/"), trying the path, then ".html", then "/index.html", then "index.html". Each failed
// step writes one debug line. Empty when not even "index.html" exists.
std::optional<std::string> resolveAssetPath(std::string_view decodedPath, const AssetExists& exists,
                                            const DebugLog& debug = {});

// The content type served for an asset key, by its extension.
std::string_view contentTypeFor(std::string_view key);

// True when a decoded request path belongs to the service rather than to the assets.
bool isServicePath(std::string_view decodedPath);

}  // namespace kestrane
