/*
 * Turns a release manifest from JSON text into typed data and decides whether it offers an update.
 * parseManifestText parses the text and hands the object to parseManifest, which checks the type
 * of each field it reads and stops at the first error. The result has either a map of entries per
 * target or one entry for whichever target asks. resolveUpdate then compares versions and copies
 * the chosen entry into a self-contained Update. Failures, including the JSON library's exceptions
 * while parsing, come back as error strings.
 */
#include "updater/manifest.h"

#include <charconv>

namespace kestrane::updater {
namespace {

using nlohmann::json;

std::string typeName(const json& j) { return j.type_name(); }

// A field set to null counts as missing, the same as one that is absent; a value of another type
// gets its own message.
std::expected<std::string, std::string> requireString(const json& object, const char* field) {
  auto it = object.find(field);
  if (it == object.end() || it->is_null())
    return std::unexpected(std::string("missing field `") + field + "`");
  if (!it->is_string())
    return std::unexpected(std::string("invalid type: ") + typeName(*it) + " for `" + field +
                           "`, expected a string");
  return it->get<std::string>();
}

// The two layers keep apart "not given" (an empty optional, for an absent or null field) and
// "given with the wrong type" (an error).
std::expected<std::optional<std::string>, std::string> optionalString(const json& object,
                                                                      const char* field) {
  auto it = object.find(field);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string())
    return std::unexpected(std::string("invalid type: ") + typeName(*it) + " for `" + field +
                           "`, expected a string");
  return it->get<std::string>();
}

// The number must fill all `count` characters, so "7:" fails as a two-digit field. The length is
// checked first, which lets callers pass positions beyond the end of the text.
bool digitsAt(std::string_view s, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  auto [end, ec] = std::from_chars(s.data() + pos, s.data() + pos + count, out);
  return ec == std::errc{} && end == s.data() + pos + count;
}

}  // namespace

// Reads the date and time at fixed positions, then an optional fraction and a mandatory offset.
// For example, "2026-12-15T13:00:00.5+02:00" becomes 11:00:00 UTC on that day.
std::expected<std::chrono::sys_seconds, std::string> parseRfc3339(std::string_view s) {
  using namespace std::chrono;
  int y, mo, d, h, mi, sec;
  if (!digitsAt(s, 0, 4, y) || s.size() < 5 || s[4] != '-' || !digitsAt(s, 5, 2, mo) ||
      s.size() < 8 || s[7] != '-' || !digitsAt(s, 8, 2, d))
    return std::unexpected("invalid date in `" + std::string(s) + "`");
  if (s.size() < 11 || (s[10] != 'T' && s[10] != 't' && s[10] != ' '))
    return std::unexpected("missing time separator in `" + std::string(s) + "`");
  if (!digitsAt(s, 11, 2, h) || s.size() < 14 || s[13] != ':' || !digitsAt(s, 14, 2, mi) ||
      s.size() < 17 || s[16] != ':' || !digitsAt(s, 17, 2, sec))
    return std::unexpected("invalid time in `" + std::string(s) + "`");
  // The seconds end at index 18, so the fraction or the offset starts here.
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    // The fraction needs at least one digit and is then dropped, as the result has whole seconds.
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start)
      return std::unexpected("invalid fractional seconds in `" + std::string(s) + "`");
  }
  int offsetMinutes = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digitsAt(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digitsAt(s, pos + 4, 2, om) || oh > 23 || om > 59)
      return std::unexpected("invalid UTC offset in `" + std::string(s) + "`");
    // The sign applies to hours and minutes together: "-05:30" gives -330, not -270.
    offsetMinutes = (s[pos] == '-' ? -1 : 1) * (oh * 60 + om);
    // Skips the sign, two digits, the colon and two digits.
    pos += 6;
  } else {
    return std::unexpected("missing UTC offset in `" + std::string(s) + "`");
  }
  if (pos != s.size()) return std::unexpected("trailing input in `" + std::string(s) + "`");
  // year_month_day can hold a date that does not exist, such as February 30, so ok() must pass
  // before the conversion to sys_days.
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // A leap second (60) is accepted, as RFC 3339 allows it.
  if (!date.ok() || h > 23 || mi > 59 || sec > 60)
    return std::unexpected("a component is out of range in `" + std::string(s) + "`");
  // Local time is UTC plus the offset, so the offset is subtracted. A second of 60 carries over:
  // 23:59:60Z becomes midnight of the next day.
  return sys_days{date} + hours{h} + minutes{mi} + seconds{sec} - minutes{offsetMinutes};
}

std::expected<UpdateManifest, std::string> parseManifest(const json& j) {
  if (!j.is_object())
    return std::unexpected("invalid type: " + typeName(j) + ", expected an update manifest object");
  UpdateManifest m;
  m.raw = j;
  // "name" is used only when there is no "version" key at all; a null "version" does not fall back
  // to it.
  const char* versionField = j.contains("version") ? "version" : "name";
  auto versionText = requireString(j, versionField);
  if (!versionText) return std::unexpected(std::string("missing field `version`"));
  auto version = parseVersion(*versionText);
  if (!version) return std::unexpected("invalid value for `version`: " + version.error());
  m.version = std::move(*version);

  auto notes = optionalString(j, "notes");
  if (!notes) return std::unexpected(notes.error());
  m.notes = std::move(*notes);

  auto pubDate = optionalString(j, "pub_date");
  if (!pubDate) return std::unexpected(pubDate.error());
  if (*pubDate) {
    auto parsed = parseRfc3339(**pubDate);
    if (!parsed) return std::unexpected("invalid value for `pub_date`: " + parsed.error());
    m.pubDate = *parsed;
  }

  // A non-null `platforms` selects the per-target form, and a top-level `url` or `signature` is
  // then not read.
  if (auto it = j.find("platforms"); it != j.end() && !it->is_null()) {
    if (!it->is_object())
      return std::unexpected("invalid type: " + typeName(*it) + " for `platforms`, expected a map");
    std::map<std::string, PlatformEntry> platforms;
    // One malformed entry rejects the whole manifest, even if it belongs to a target other than
    // this build's.
    for (const auto& [target, entry] : it->items()) {
      if (!entry.is_object())
        return std::unexpected("invalid type: " + typeName(entry) + " for platform `" + target +
                               "`, expected a platform entry");
      auto url = requireString(entry, "url");
      if (!url) return std::unexpected(url.error());
      auto signature = requireString(entry, "signature");
      if (!signature) return std::unexpected(signature.error());
      platforms.emplace(target, PlatformEntry{*url, *signature});
    }
    m.platforms = std::move(platforms);
  } else {
    // Without a platform map both top-level fields are required; reading them as optional allows a
    // message of their own when they are absent.
    auto url = optionalString(j, "url");
    if (!url) return std::unexpected(url.error());
    if (!*url) return std::unexpected("the `url` field was not set on the updater response");
    auto signature = optionalString(j, "signature");
    if (!signature) return std::unexpected(signature.error());
    if (!*signature)
      return std::unexpected("the `signature` field was not set on the updater response");
    m.dynamicEntry = PlatformEntry{**url, **signature};
  }
  return m;
}

std::expected<UpdateManifest, std::string> parseManifestText(std::string_view body) {
  try {
    return parseManifest(json::parse(body));
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<std::optional<Update>, std::string> resolveUpdate(const UpdateManifest& manifest,
                                                                const Version& current,
                                                                std::string_view target) {
  // An equal or lower version is a normal "no update" result, not an error.
  if (!(manifest.version > current)) return std::optional<Update>{};
  // The single entry applies to any `target`; a platform map, when present, replaces it.
  const PlatformEntry* entry = &manifest.dynamicEntry;
  if (manifest.platforms) {
    auto it = manifest.platforms->find(std::string(target));
    if (it == manifest.platforms->end())
      return std::unexpected("the platform `" + std::string(target) +
                             "` was not found on the response `platforms` object");
    entry = &it->second;
  }
  return Update{manifest.version.text(), current.text(), manifest.notes,   manifest.pubDate,
                std::string(target),     entry->url,     entry->signature, manifest.raw};
}

}  // namespace kestrane::updater
