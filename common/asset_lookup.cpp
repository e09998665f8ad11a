/*
 * Turns a decoded request path into the key of an asset, picks a content type from a key's
 * extension, and tells service paths from asset paths. The lookup holds no state: the caller's
 * predicate decides what exists, and candidates are tried from most to least specific. An unknown
 * path therefore ends at the root index page if there is one.
 */
#include "asset_lookup.h"

#include <array>
#include <utility>

namespace kestrane {

std::optional<std::string> resolveAssetPath(std::string_view decodedPath, const AssetExists& exists,
                                            const DebugLog& debug) {
  // Strips at most one slash from each end: "/docs/" becomes "docs", while "/" becomes empty and
  // selects index.html.
  if (!decodedPath.empty() && decodedPath.back() == '/') decodedPath.remove_suffix(1);
  if (!decodedPath.empty() && decodedPath.front() == '/') decodedPath.remove_prefix(1);
  std::string path = decodedPath.empty() ? std::string("index.html") : std::string(decodedPath);

  auto log = [&](const std::string& line) {
    // The default DebugLog is empty, and calling an empty std::function throws, hence the test.
    if (debug) debug(line);
  };
  if (exists(path)) return path;
  log("Asset `" + path + "` not found; fallback to " + path + ".html");
  if (std::string html = path + ".html"; exists(html)) return html;
  log("Asset `" + path + "` not found; fallback to " + path + "/index.html");
  if (std::string index = path + "/index.html"; exists(index)) return index;
  log("Asset `" + path + "` not found; fallback to index.html");
  if (exists("index.html")) return std::string("index.html");
  return std::nullopt;
}

std::string_view contentTypeFor(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {".html", "text/html"},       {".htm", "text/html"},
      {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"},
      {".map", "application/json"}, {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},    {".ico", "image/vnd.microsoft.icon"},
      {".webp", "image/webp"},      {".woff2", "font/woff2"},
      {".woff", "font/woff"},       {".ttf", "font/ttf"},
      {".txt", "text/plain"},       {".wasm", "application/wasm"},
  }};
  // Matching is case-sensitive, so "A.PNG" gets the generic type.
  for (const auto& [ext, type] : kTypes)
    if (key.ends_with(ext)) return type;
  return "application/octet-stream";
}

bool isServicePath(std::string_view decodedPath) {
  // Requiring the slash keeps a path like "/apiary" with the assets.
  return decodedPath == "/api" || decodedPath.starts_with("/api/");
}

}  // namespace kestrane
