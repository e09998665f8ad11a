/*
 * Compresses finished answers with brotli or gzip, both in one pass over the whole body.
 * compressAnswer is the path for a live answer: it rules out answers that should stay as they are,
 * adds Vary, ranks the client's codings with acceptedEncodings, runs compressBody for the first
 * one and swaps the body only if the result is smaller. The coders report failure as nullopt, and
 * the answer then goes out uncompressed. Nothing here keeps state between calls.
 */
#include "content_encoding.h"

#include <brotli/encode.h>
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "asset_lookup.h"

namespace kestrane::devservice {

namespace {

// The result is a view into the caller's text, not a copy, so it lives only as long as that text
// does.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The cast matters: std::tolower is undefined for negative values, which a plain char above 127
  // can be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The weight of one Accept-Encoding entry's parameters ("q=0.5"); 1 without one, 0 when unreadable.
double weightOf(std::string_view parameters) {
  // Parameters before the weight are skipped: "level=1;q=0.5" passes over the first and gives 0.5.
  // The first q found decides.
  while (!parameters.empty()) {
    size_t semicolon = parameters.find(';');
    std::string_view parameter = trim(parameters.substr(0, semicolon));
    parameters = semicolon == std::string_view::npos ? "" : parameters.substr(semicolon + 1);
    if (parameter.size() < 2 || std::tolower(static_cast<unsigned char>(parameter[0])) != 'q' ||
        parameter[1] != '=')
      continue;
    std::string_view value = trim(parameter.substr(2));
    double weight = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), weight);
    // The number must fill the whole value, so "0.5x", an empty "q=" and "1.5" all give 0, which
    // refuses the coding instead of taking it at full weight.
    if (error != std::errc() || end != value.data() + value.size() || weight < 0 || weight > 1)
      return 0;
    return weight;
  }
  return 1;
}

std::optional<std::string> gzip(std::string_view body, Level level) {
  z_stream stream{};
  // 15 window bits + 16: a gzip wrapper, not zlib's.
  if (deflateInit2(&stream, level == Level::Fast ? 1 : 9, Z_DEFLATED, 15 + 16, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  // deflateBound gives the worst-case size, so the single deflate call with Z_FINISH has room to
  // finish and no output loop is needed.
  std::string out(deflateBound(&stream, body.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  // The length is read from the stream before deflateEnd releases its state, and deflateEnd comes
  // before the result check so that the failure path frees it too.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return std::nullopt;
  return out;
}

std::optional<std::string> brotli(std::string_view body, Level level) {
  size_t size = BrotliEncoderMaxCompressedSize(body.size());
  // The brotli library returns 0 when the bound would not fit in size_t.
  if (size == 0) return std::nullopt;
  std::string out(size, '\0');
  // size goes in as the buffer's capacity and comes back as the number of bytes written.
  if (!BrotliEncoderCompress(level == Level::Fast ? 1 : BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             BROTLI_MODE_TEXT, body.size(),
                             reinterpret_cast<const uint8_t*>(body.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return std::nullopt;
  out.resize(size);
  return out;
}

// The library's set_header adds a second line beside an existing one.
void replaceHeader(httplib::Response& res, const std::string& name, const std::string& value) {
  res.headers.erase(name);
  res.set_header(name, value);
}

}  // namespace

void addVary(httplib::Response& res) {
  std::string vary = res.get_header_value("Vary");
  if (vary.find("Accept-Encoding") != std::string::npos) return;
  replaceHeader(res, "Vary", vary.empty() ? "Accept-Encoding" : vary + ", Accept-Encoding");
}

std::vector<Encoding> acceptedEncodings(std::string_view acceptEncoding) {
  // -1 marks a coding the header has not named, which differs from 0, a refusal.
  double brotliWeight = -1, gzipWeight = -1, anyWeight = -1;
  while (!acceptEncoding.empty()) {
    size_t comma = acceptEncoding.find(',');
    std::string_view entry = acceptEncoding.substr(0, comma);
    acceptEncoding = comma == std::string_view::npos ? "" : acceptEncoding.substr(comma + 1);
    size_t semicolon = entry.find(';');
    std::string_view name = trim(entry.substr(0, semicolon));
    double weight = semicolon == std::string_view::npos ? 1 : weightOf(entry.substr(semicolon + 1));
    if (equalsIgnoringCase(name, "br"))
      brotliWeight = weight;
    else if (equalsIgnoringCase(name, "gzip") || equalsIgnoringCase(name, "x-gzip"))
      gzipWeight = std::max(gzipWeight, weight);
    else if (name == "*")
      anyWeight = weight;
  }
  // "*" fills in only for unnamed codings. With "br;q=0, *" brotli stays at 0 and gzip becomes 1,
  // so the list is gzip alone. With "gzip;q=0.8, *;q=0.5" brotli gets 0.5 and the swap below puts
  // gzip first.
  if (brotliWeight < 0) brotliWeight = anyWeight;
  if (gzipWeight < 0) gzipWeight = anyWeight;
  std::vector<Encoding> accepted;
  if (brotliWeight > 0) accepted.push_back(Encoding::Brotli);
  if (gzipWeight > 0) accepted.push_back(Encoding::Gzip);
  if (accepted.size() == 2 && gzipWeight > brotliWeight) std::swap(accepted[0], accepted[1]);
  return accepted;
}

bool isCompressibleType(std::string_view contentType) {
  // Parameters are cut off first, so "application/json; charset=utf-8" matches as
  // "application/json".
  std::string_view type = trim(contentType.substr(0, contentType.find(';')));
  static constexpr std::array<std::string_view, 5> kTypes = {
      "application/json", "text/javascript", "application/javascript", "image/svg+xml",
      "application/manifest+json"};
  if (type.starts_with("text/")) return true;
  for (std::string_view known : kTypes)
    if (equalsIgnoringCase(type, known)) return true;
  return false;
}

std::string_view encodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Brotli:
      return "br";
    case Encoding::Gzip:
      return "gzip";
    case Encoding::Identity:
      break;
  }
  return "identity";
}

std::optional<std::string> compressBody(Encoding encoding, std::string_view body, Level level) {
  switch (encoding) {
    case Encoding::Brotli:
      return brotli(body, level);
    case Encoding::Gzip:
      return gzip(body, level);
    case Encoding::Identity:
      break;
  }
  return std::string(body);
}

void compressAnswer(const httplib::Request& req, httplib::Response& res) {
  if (!isServicePath(req.path) || res.status != 200 || res.body.size() < kCompressFromBytes ||
      res.has_header("Content-Encoding") || res.has_header("Content-Range") ||
      !isCompressibleType(res.get_header_value("Content-Type")))
    return;
  // The answer's form depends on the request's Accept-Encoding from here on, taken or not.
  addVary(res);
  auto accepted = acceptedEncodings(req.get_header_value(kAcceptedEncodingHeader));
  // Only the best coding is tried; if it fails or does not pay, the second one is not.
  if (accepted.empty()) return;
  Encoding encoding = accepted.front();
  auto compressed = compressBody(encoding, res.body);
  // A result of equal size is dropped as well, since it would cost the client decoding for
  // nothing. Up to here body and length are untouched.
  if (!compressed || compressed->size() >= res.body.size()) return;
  res.body = std::move(*compressed);
  replaceHeader(res, "Content-Encoding", std::string(encodingName(encoding)));
  replaceHeader(res, "Content-Length", std::to_string(res.body.size()));
}

}  // namespace kestrane::devservice
