/*
 * Checks the way from a server's answer to the decision whether to update. `parseVersion` turns
 * text into ordered values, and `parseManifestText` turns JSON into a manifest with either a table
 * of platforms or one direct entry. `resolveUpdate` then compares the manifest with the running
 * version for a given target. Its result has two layers: an error, or a success that may still
 * hold no update, so the tests look at the outer layer before the inner one.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include "kestrane_version.h"
#include "updater/version.h"

using namespace kestrane::updater;

namespace {

// A text that does not parse is recorded as a failure, and the default version lets the test carry
// on without reading an empty result.
Version v(const char* text) {
  auto parsed = parseVersion(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(Version{});
}

}  // namespace

TEST(VersionTest, PrecedenceFollowsSemanticVersioning) {
  // Each version is less than the next one.
  const char* ordered[] = {"0.0.31",      "0.0.32-alpha",   "0.0.32-alpha.1", "0.0.32-alpha.beta",
                           "0.0.32-beta", "0.0.32-beta.2",  "0.0.32-beta.11", "0.0.32-rc.1",
                           "0.0.32",      "0.0.32+build.1", "0.0.33-beta",    "0.0.33",
                           "0.1.0",       "1.0.0",          "10.0.0"};
  // Checking neighbours is enough for the list, as long as the order is transitive. Numeric parts
  // compare as numbers, so `beta.2` comes before `beta.11`, and a pre-release comes before its
  // release. Build metadata counts as greater than none, although Semantic Versioning ignores it
  // for precedence.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i)
    EXPECT_LT(v(ordered[i]), v(ordered[i + 1])) << ordered[i] << " < " << ordered[i + 1];
  // A leading `v` is accepted and makes no difference to the value.
  EXPECT_EQ(v("v0.0.32"), v("0.0.32"));
  EXPECT_EQ(v("1.2.3-rc.1+b.7").text(), "1.2.3-rc.1+b.7");
}

TEST(VersionTest, RejectsMalformedVersions) {
  // Refused are missing or extra parts, leading zeros, empty identifiers, trailing blanks, and a
  // number too large for 64 bits.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x",
                          "1.2.3+", "1.2.3-a..b", "1.2.3 ", "99999999999999999999.0.0"})
    EXPECT_FALSE(parseVersion(bad).has_value()) << '"' << bad << '"';
}

// Every build states its version, which the updater compares with the offered one.
TEST(VersionTest, TheBuildsOwnVersionIsValid) {
  EXPECT_TRUE(parseVersion(kestrane::kVersion).has_value()) << '"' << kestrane::kVersion << '"';
}

TEST(ManifestTest, ParsesStaticAndDynamicForms) {
  // The top-level `url` has no effect when a `platforms` table is present.
  auto m =
      parseManifestText(R"({"version":"0.0.33","notes":"n","pub_date":"2026-12-15T13:00:00.5+02:00",
      "url":"ignored","platforms":{"linux-x86_64":{"url":"http://x/p","signature":"s"}}})");
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE(m->platforms);
  EXPECT_EQ(m->platforms->at("linux-x86_64").url, "http://x/p");
  EXPECT_EQ(m->notes, "n");
  ASSERT_TRUE(m->pubDate);
  using namespace std::chrono;
  // 13:00:00.5 at offset +02:00 is 11:00:00.5 in UTC, and the fraction is dropped.
  EXPECT_EQ(*m->pubDate, sys_days{2026y / December / 15} + 11h);

  // In the dynamic form `name` can stand in for `version`, and the address and signature sit at
  // the top level. They land in `dynamicEntry`, and `platforms` stays unset.
  auto d = parseManifestText(R"({"name":"v0.0.34","url":"http://x/d","signature":"sig"})");
  ASSERT_TRUE(d) << d.error();
  EXPECT_FALSE(d->platforms);
  EXPECT_EQ(d->version.text(), "0.0.34");
  EXPECT_EQ(d->dynamicEntry.signature, "sig");
}

TEST(ManifestTest, ErrorTexts) {
  struct Case {
    const char* body;
    const char* error;  // the error text starts with this
  };
  // Incomplete entries are errors at parsing, before any version is compared: even `0.0.1` without
  // a signature fails. A publication date needs a real calendar day and an offset, so 30 February
  // and a time without a zone are both refused.
  const Case cases[] = {
      {R"({"version":"0.0.1","url":"u"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"9.0.0","signature":"s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"0.0.33","url":"u","signature":"s","pub_date":"yesterday"})",
       "invalid value for `pub_date`: "},
      {R"({"version":"0.0.33","url":"u","signature":"s","pub_date":"2026-02-30T00:00:00Z"})",
       "invalid value for `pub_date`: "},
      {R"({"version":"0.0.33","url":"u","signature":"s","pub_date":"2026-01-30T00:00:00"})",
       "invalid value for `pub_date`: "},
      {R"({"url":"u","signature":"s"})", "missing field `version`"},
      {R"({"version":"latest","url":"u","signature":"s"})", "invalid value for `version`: "},
      {R"({"version":"0.0.33","platforms":{"linux-x86_64":{"url":"u"}}})",
       "missing field `signature`"},
      {R"([1,2])", "invalid type: array"},
      {R"(not json)", "[json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    auto m = parseManifestText(c.body);
    ASSERT_FALSE(m) << c.body;
    // Only the beginning is compared, since some messages go on with details of the value or of
    // the JSON parser.
    EXPECT_TRUE(m.error().starts_with(c.error)) << c.body << " gave: " << m.error();
  }
}

TEST(ManifestTest, ResolvesUpdateOnlyForGreaterVersion) {
  const auto current = v("0.0.32");
  auto manifest = [](const char* version) {
    return *parseManifestText(
        std::string(R"({"version":")") + version +
        R"(","platforms":{"windows-x86_64":{"url":"http://w","signature":"ws"}}})");
  };
  // The same version, an older one and a pre-release of the current one are all normal answers,
  // not errors.
  for (const char* none : {"0.0.32", "0.0.31", "0.0.32-beta"}) {
    auto r = resolveUpdate(manifest(none), current, "windows-x86_64");
    ASSERT_TRUE(r) << none;
    // The outer result succeeded; the optional inside it must be empty.
    EXPECT_FALSE(*r) << none;
  }
  // Build metadata is compared last, so it alone makes a greater version.
  EXPECT_TRUE(resolveUpdate(manifest("0.0.32+meta.0"), current, "windows-x86_64").value());
  // A pre-release of a later version is greater than the current release, so it is offered.
  auto update = resolveUpdate(manifest("0.0.33-beta"), current, "windows-x86_64");
  ASSERT_TRUE(update && *update);
  EXPECT_EQ((*update)->version, "0.0.33-beta");
  EXPECT_EQ((*update)->currentVersion, "0.0.32");
  EXPECT_EQ((*update)->url, "http://w");
  EXPECT_EQ((*update)->signature, "ws");
  EXPECT_EQ((*update)->target, "windows-x86_64");

  // A missing platform matters only for a newer version.
  auto missing = resolveUpdate(manifest("0.0.33"), current, "linux-x86_64");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "the platform `linux-x86_64` was not found on the response `platforms` object");
  // The target is missing from this manifest as well, but the versions are equal, so the platform
  // is not looked up and no error arises.
  auto equal = resolveUpdate(manifest("0.0.32"), current, "linux-x86_64");
  ASSERT_TRUE(equal);
  EXPECT_FALSE(*equal);
}
