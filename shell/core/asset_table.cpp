#include "asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace kestrane {

AssetTable::AssetTable(const EmbeddedAssets& assets) : scriptHashes_(assets.scriptHashes) {
  index_.reserve(assets.files.size());
  for (const auto& a : assets.files) index_.push_back(&a);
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

std::expected<ServedAsset, std::string> AssetTable::serve(std::string_view requestPath,
                                                          const DebugLog& debug) const {
  auto key = resolveAssetPath(
      requestPath, [this](std::string_view k) { return contains(k); }, debug);
  if (!key) return std::unexpected("asset not found: " + std::string(requestPath));
  auto body = brotliDecompress(find(*key)->brotli);
  if (!body) return std::unexpected(body.error());
  return ServedAsset{*key, std::string(contentTypeFor(*key)), std::move(*body)};
}

std::expected<std::string, std::string> brotliDecompress(std::string_view compressed) {
  std::string out;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> holder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  BrotliDecoderState* state = holder.get();
  if (!state) return std::unexpected("brotli: out of memory");
  size_t availIn = compressed.size();
  auto* nextIn = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult result;
  do {
    uint8_t buffer[64 * 1024];
    size_t availOut = sizeof buffer;
    uint8_t* nextOut = buffer;
    result = BrotliDecoderDecompressStream(state, &availIn, &nextIn, &availOut, &nextOut, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - availOut);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::unexpected("brotli: corrupt asset data");
  return out;
}

}  // namespace kestrane
