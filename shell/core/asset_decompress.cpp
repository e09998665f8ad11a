// Serving decompressed assets: the brotli decoder, kept apart from the table so that a host
// that serves the stored bytes needs no decoder.
#include <brotli/decode.h>

#include <memory>

#include "asset_table.h"

namespace kestrane {

// An uncompressed entry has its bytes copied into a new string, so either branch yields an owned
// body and the result no longer depends on the table's storage.
std::expected<ServedAsset, std::string> AssetTable::serve(std::string_view requestPath,
                                                          const DebugLog& debug) const {
  auto stored = lookup(requestPath, debug);
  if (!stored) return std::unexpected(stored.error());
  auto body = stored->compressed ? brotliDecompress(stored->bytes)
                                 : std::expected<std::string, std::string>(stored->bytes);
  if (!body) return std::unexpected(body.error());
  return ServedAsset{std::move(stored->key), std::move(stored->contentType), std::move(*body)};
}

std::expected<std::string, std::string> brotliDecompress(std::string_view compressed) {
  std::string out;
  // The holder destroys the decoder on each return below, including the failure returns.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> holder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  BrotliDecoderState* state = holder.get();
  if (!state) return std::unexpected("brotli: out of memory");
  size_t availIn = compressed.size();
  auto* nextIn = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult result;
  // Each pass offers an empty 64 KiB buffer and appends the part that was filled: with availOut
  // left at 536, 65536 - 536 = 65000 bytes are added.
  do {
    uint8_t buffer[64 * 1024];
    size_t availOut = sizeof buffer;
    uint8_t* nextOut = buffer;
    result = BrotliDecoderDecompressStream(state, &availIn, &nextIn, &availOut, &nextOut, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - availOut);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // The whole input was handed over at the start, so a decoder that still asks for more has
  // truncated data; that counts as corrupt too, and the output gathered so far is dropped.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::unexpected("brotli: corrupt asset data");
  return out;
}

}  // namespace kestrane
