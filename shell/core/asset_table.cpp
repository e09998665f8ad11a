/*
 * Answers key lookups over the embedded files by binary search in a sorted index. The index holds
 * pointers into the caller's file list, which must therefore outlive the table. A lookup lets
 * resolveAssetPath probe candidates through `contains`, then fetches the winner.
 */
#include "asset_table.h"

#include <algorithm>

namespace kestrane {

AssetTable::AssetTable(const EmbeddedAssets& assets) : scriptHashes_(assets.scriptHashes) {
  index_.reserve(assets.files.size());
  for (const auto& a : assets.files) index_.push_back(&a);
  // Sorting whole paths also orders them without their first character, as `find` compares them,
  // because that character is the same "/" throughout.
  std::sort(index_.begin(), index_.end(), [](auto* a, auto* b) { return a->path < b->path; });
}

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  // Keys come without the leading "/" that the table's paths carry.
  auto it = std::lower_bound(
      index_.begin(), index_.end(), key,
      [](const EmbeddedAsset* a, std::string_view k) { return a->path.substr(1) < k; });
  if (it != index_.end() && (*it)->path.substr(1) == key) return *it;
  return nullptr;
}

bool AssetTable::contains(std::string_view key) const { return find(key) != nullptr; }

std::expected<StoredAsset, std::string> AssetTable::lookup(std::string_view requestPath,
                                                           const DebugLog& debug) const {
  auto key = resolveAssetPath(
      requestPath, [this](std::string_view k) { return contains(k); }, debug);
  if (!key) return std::unexpected("asset not found: " + std::string(requestPath));
  // Not null: resolveAssetPath returns only keys that `contains` has just confirmed.
  const EmbeddedAsset* asset = find(*key);
  return StoredAsset{*key, std::string(contentTypeFor(*key)), asset->bytes, asset->compressed};
}

}  // namespace kestrane
