/*
 * Maps a request path to the key of an asset and a key to its content type. The lookup normalises
 * the path first and then probes candidates through the caller's `exists`, so it knows nothing of
 * where assets are kept. The content type is meant to be taken from the key found, not from the
 * path asked for: a path that falls back to index.html is then served as text/html. The service
 * test stands apart and compares the path as given, without decoding it.
 */
#include "asset_lookup.h"

#include <array>
#include <utility>

namespace kestrane {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%2" stays as written. "%41" gives 4 *
    // 16 + 1 = 65, "A". The output is not scanned again: "%2541" becomes "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<std::string> resolveAssetPath(std::string_view requestPath, const AssetExists& exists,
                                            const DebugLog& debug) {
  // "/docs/" is looked up as "docs", and "/" becomes empty and so index.html. This runs before
  // decoding, so an escaped slash at the end is kept.
  if (!requestPath.empty() && requestPath.back() == '/') requestPath.remove_suffix(1);
  std::string path = percentDecode(requestPath);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  auto log = [&](const std::string& line) {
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
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/vnd.microsoft.icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  // The match is case-sensitive: "a.PNG" gets the default type.
  for (const auto& [ext, type] : kTypes)
    if (endsWith(key, ext)) return type;
  return "application/octet-stream";
}

bool isServicePath(std::string_view requestPath) {
  // The slash keeps "/apidocs" an asset path.
  return requestPath == "/api" || requestPath.starts_with("/api/");
}

}  // namespace kestrane
