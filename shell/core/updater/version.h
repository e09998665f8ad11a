#pragma once
// Semantic versions and their precedence.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers after "-"
  std::vector<std::string> build;       // dot-separated identifiers after "+"

  std::string text() const;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; a leading "v" is accepted.
std::expected<Version, std::string> parseVersion(std::string_view text);

// Major, minor, patch, then pre-release by Semantic Versioning precedence (a release is greater
// than its pre-releases), then build metadata (none is less than any).
std::strong_ordering operator<=>(const Version& a, const Version& b);
inline bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

}  // namespace kestrane::updater
