/*
 * Reads and writes form-encoded name and value pairs, and appends such pairs to a URI. Parsing
 * splits on the separators before decoding, so an escaped "&" or "=" stays part of its name or
 * value. Encoding escapes both sides before joining them.
 */
#include "form.h"

#include "percent_encoding.h"

namespace kestrane {

namespace {

std::string decodeFormPart(std::string_view part) {
  std::string spaced(part);
  // Must run before percent-decoding; otherwise a literal plus sent as %2B would turn into a
  // space.
  for (char& c : spaced)
    if (c == '+') c = ' ';
  return percentDecode(spaced);
}

}  // namespace

FormFields parseForm(std::string_view encoded) {
  FormFields out;
  while (!encoded.empty()) {
    size_t amp = encoded.find('&');
    std::string_view pair = encoded.substr(0, amp);
    encoded = amp == std::string_view::npos ? std::string_view() : encoded.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // Only the first "=" separates, so "a=b=c" gives "b=c"; a name without "=" gets an empty
    // value.
    out.emplace(decodeFormPart(pair.substr(0, eq)),
                eq == std::string_view::npos ? std::string() : decodeFormPart(pair.substr(eq + 1)));
  }
  return out;
}

std::string encodeForm(const FormParams& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out += '&';
    out += percentEncode(name) + "=" + percentEncode(value);
  }
  return out;
}

std::string withQuery(std::string_view uri, const FormParams& params) {
  std::string_view fragment;
  // The fragment must stay last: adding y=2 to "/a?x=1#top" gives "/a?x=1&y=2#top".
  if (size_t hash = uri.find('#'); hash != std::string_view::npos) {
    fragment = uri.substr(hash);
    uri = uri.substr(0, hash);
  }
  std::string out(uri);
  if (!params.empty()) {
    out += uri.find('?') == std::string_view::npos ? '?' : '&';
    out += encodeForm(params);
  }
  return out.append(fragment);
}

}  // namespace kestrane
