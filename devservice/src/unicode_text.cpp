/*
 * Walks UTF-8 text one character at a time through decode, which checks the bytes and moves the
 * caller's position. Counting, cutting, trimming and the control check are loops over it.
 * Ill-formed bytes move the position by one, so each loop ends on any input.
 */
#include "unicode_text.h"

#include <charconv>

namespace kestrane::devservice {

namespace {

// Lies above 0x10FFFF, the highest value decode accepts, so it can't be mistaken for a character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the character at `at` and moves past it; kInvalid (moving one byte) when ill-formed.
char32_t decode(std::string_view text, size_t& at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  size_t length;
  char32_t value, min;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, min = 0x10000;
  } else {
    ++at;
    return kInvalid;
  }
  if (at + length > text.size()) {
    ++at;
    return kInvalid;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return kInvalid;
    }
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // The minimum catches overlong forms, which the bit patterns let through: C0 80 gives 0, below
  // 0x80.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++at;
    return kInvalid;
  }
  at += length;
  return value;
}

bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

}  // namespace

bool isUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();)
    if (decode(text, at) == kInvalid) return false;
  return true;
}

size_t characterCount(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count) decode(text, at);
  return count;
}

std::string_view firstCharacters(std::string_view text, size_t count) {
  size_t at = 0;
  for (size_t n = 0; n < count && at < text.size(); ++n) decode(text, at);
  return text.substr(0, at);
}

std::string_view trimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!isSpace(decode(text, next))) break;
    begin = next;
  }
  // The end moves only past characters that aren't space, so inner spaces stay: " a b " gives
  // begin 1, end 2, then 4, hence "a b".
  size_t end = begin;
  for (size_t at = begin; at < text.size();)
    if (!isSpace(decode(text, at))) end = at;
  return text.substr(begin, end - begin);
}

bool hasControlCharacter(std::string_view text, bool allowLineBreaks) {
  for (size_t at = 0; at < text.size();) {
    char32_t c = decode(text, at);
    // Must come before the range check, which would report these three as control characters.
    if (allowLineBreaks && (c == '\t' || c == '\n' || c == '\r')) continue;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

std::optional<int64_t> wholeNumber(std::string_view text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters such as "12x"; empty text already fails in
  // from_chars.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace kestrane::devservice
