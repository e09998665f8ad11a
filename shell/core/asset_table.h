#pragma once
// The embedded asset table: every file of the UI's build output, brotli-compressed,
// decompressed only when served.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asset_lookup.h"

namespace kestrane {

struct EmbeddedAsset {
  std::string_view path;   // with a leading "/", as "/index.html"
  std::string_view bytes;  // brotli-compressed, or as the file holds them
  bool compressed = true;
};

struct EmbeddedAssets {
  std::span<const EmbeddedAsset> files;
  // SHA-256 digests of the scripts in content-security-policy source form ('sha256-...').
  std::span<const std::string_view> scriptHashes;
};

// Defined by the library that kestrane_embed_assets() generates.
extern const EmbeddedAssets kEmbeddedAssets;

struct ServedAsset {
  std::string key;  // the asset that answered, without a leading "/"
  std::string contentType;
  std::string body;  // decompressed bytes, exactly as stored
};

// An asset as the table stores it: for a host that serves the compressed bytes with
// "Content-Encoding: br" instead of decompressing them, or the file's own bytes from a table
// embedded uncompressed (`compressed` false).
struct StoredAsset {
  std::string key;
  std::string contentType;
  std::string_view bytes;
  bool compressed = true;
};

class AssetTable {
 public:
  explicit AssetTable(const EmbeddedAssets& assets);

  size_t size() const { return index_.size(); }
  bool contains(std::string_view key) const;
  std::span<const std::string_view> scriptHashes() const { return scriptHashes_; }

  // The asset that answers a decoded request path (see asset_lookup.h), through the lookup and
  // its fallbacks.
  std::expected<StoredAsset, std::string> lookup(std::string_view requestPath,
                                                 const DebugLog& debug = {}) const;
  // The same, decompressed.
  std::expected<ServedAsset, std::string> serve(std::string_view requestPath,
                                                const DebugLog& debug = {}) const;

 private:
  const EmbeddedAsset* find(std::string_view key) const;
  std::vector<const EmbeddedAsset*> index_;  // sorted by path
  std::span<const std::string_view> scriptHashes_;
};

std::expected<std::string, std::string> brotliDecompress(std::string_view compressed);

}  // namespace kestrane
