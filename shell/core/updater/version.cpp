/*
 * Parses versions of the form major.minor.patch with optional pre-release and build parts, writes
 * them back as text and orders them. parseVersion cuts off the optional parts first, then hands
 * the pieces to parseNumber and parseIdentifiers and returns the first error it meets. Build
 * metadata takes part in the order as the last tie-breaker, so 1.0.0+2 is greater than 1.0.0+1
 * rather than equal to it.
 */
#include "updater/version.h"

#include <algorithm>
#include <charconv>

namespace kestrane::updater {
namespace {

// Empty text does not count as digits, so callers need no separate test for a missing number.
bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The hyphen is an ordinary character here, which makes "rc-1" a single identifier.
bool isIdentifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::expected<std::uint64_t, std::string> parseNumber(std::string_view s, std::string_view what) {
  if (!isDigits(s)) return std::unexpected("invalid " + std::string(what) + " version number");
  // A lone "0" passes, while "01" is refused.
  if (s.size() > 1 && s[0] == '0')
    return std::unexpected("invalid leading zero in " + std::string(what) + " version number");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The text is known to be all digits, so what fails here is a value too large for 64 bits, such
  // as 18446744073709551616.
  if (ec != std::errc{} || end != s.data() + s.size())
    return std::unexpected("value of " + std::string(what) + " version number exceeds u64::MAX");
  return value;
}

std::expected<std::vector<std::string>, std::string> parseIdentifiers(std::string_view s,
                                                                      std::string_view what,
                                                                      bool numericLeadingZero) {
  std::vector<std::string> ids;
  while (true) {
    auto dot = s.find('.');
    auto id = s.substr(0, dot);
    // Catches doubled and trailing dots: "a..b" gives an empty second identifier, and "a." leaves
    // empty text for the second round.
    if (id.empty()) return std::unexpected("empty identifier segment in " + std::string(what));
    if (!isIdentifier(id)) return std::unexpected("unexpected character in " + std::string(what));
    // Only pre-release identifiers set the flag: 1.0.0-007 is refused, while 1.0.0+007 is
    // accepted. "0a" passes in both, as it is not a number.
    if (numericLeadingZero && isDigits(id) && id.size() > 1 && id[0] == '0')
      return std::unexpected("invalid leading zero in " + std::string(what) + " identifier");
    ids.emplace_back(id);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return ids;
}

// Identifier lists: numeric identifiers compare numerically and sort before alphanumeric ones;
// a shorter list that is a prefix of a longer one is less.
std::strong_ordering compareIdentifiers(const std::vector<std::string>& a,
                                        const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = isDigits(a[i]), bn = isDigits(b[i]);
    if (an && bn) {
      // Numbers are compared as text, so their size has no limit. Parsed pre-release numbers have
      // no leading zeros, so the longer one is larger: "10" beats "9" by length, and "12" beats
      // "11" by characters.
      if (a[i].size() != b[i].size()) return a[i].size() <=> b[i].size();
      if (auto c = a[i].compare(b[i]); c != 0) return c <=> 0;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]); c != 0) {
      return c <=> 0;
    }
  }
  return a.size() <=> b.size();
}

}  // namespace

std::string Version::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  auto join = [&s](char lead, const std::vector<std::string>& ids) {
    // The lead character goes before the first identifier and dots before the others, so {"rc",
    // "1"} becomes "-rc.1". An empty list adds nothing.
    for (std::size_t i = 0; i < ids.size(); ++i) s += (i == 0 ? lead : '.') + ids[i];
  };
  join('-', preRelease);
  join('+', build);
  return s;
}

std::expected<Version, std::string> parseVersion(std::string_view text) {
  // One leading "v" is dropped, so "v1.2.3" reads like "1.2.3"; a lone "v" then fails as empty.
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  if (text.empty()) return std::unexpected("empty string, expected a semver version");
  std::string_view build, pre;
  // Build metadata is cut off before the dash is looked for, because it may contain hyphens
  // itself: "1.0.0+a-b" has no pre-release part.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    build = text.substr(plus + 1);
    text = text.substr(0, plus);
    if (build.empty()) return std::unexpected("empty identifier segment in build metadata");
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    // Refused here because further down an empty part means that none was given.
    if (pre.empty()) return std::unexpected("empty identifier segment in pre-release identifier");
  }
  Version v;
  const char* names[] = {"major", "minor", "patch"};
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      return std::unexpected(i < 2
                                 ? std::string("unexpected end of input while parsing ") +
                                       names[i + 1] + " version number"
                                 : std::string("unexpected character after patch version number"));
    auto number = parseNumber(text.substr(0, dot), names[i]);
    if (!number) return std::unexpected(number.error());
    *parts[i] = *number;
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  if (!pre.empty()) {
    auto ids = parseIdentifiers(pre, "pre-release identifier", true);
    if (!ids) return std::unexpected(ids.error());
    v.preRelease = std::move(*ids);
  }
  if (!build.empty()) {
    auto ids = parseIdentifiers(build, "build metadata", false);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its own pre-releases: 1.0.0 is greater than 1.0.0-rc.1. The list
  // comparison alone would say the opposite, since it puts the shorter, empty list first.
  if (a.preRelease.empty() != b.preRelease.empty())
    return a.preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compareIdentifiers(a.preRelease, b.preRelease); c != 0) return c;
  return compareIdentifiers(a.build, b.build);
}

}  // namespace kestrane::updater
