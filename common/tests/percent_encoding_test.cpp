/*
 * Checks decoding and encoding separately against exact strings, then together as a round trip.
 */
#include "percent_encoding.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

// Covers both digit cases, cut-off and malformed escapes, and a decoded zero byte, whose expected
// string needs an explicit length.
TEST(PercentEncoding, DecodesEachEscapeOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"%5Bid%5D", "[id]"},     {"%5bid%5d", "[id]"},
      {"x%2541", "x%41"},       {"a%2", "a%2"},
      {"%zz%41", "%zzA"},       {"100%", "100%"},
      {"a+b", "a+b"},           {"%00", std::string(1, '\0')},
      {"%C3%A9t%C3%A9", "été"}, {"", ""},
      {"a%2Fb%2fc", "a/b/c"},
  };
  for (const auto& [encoded, decoded] : cases)
    EXPECT_EQ(percentDecode(encoded), decoded) << encoded;
}

TEST(PercentEncoding, EncodesAllButUnreserved) {
  EXPECT_EQ(percentEncode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percentEncode("a b&c=d/e?f#g%h+i"), "a%20b%26c%3Dd%2Fe%3Ff%23g%25h%2Bi");
  EXPECT_EQ(percentEncode("été"), "%C3%A9t%C3%A9");
  // "\x01\xff" is not valid UTF-8, so this also shows that the functions work on bytes, not
  // characters.
  for (std::string text : {"x%41", "a b/c", "\x01\xff", "http://127.0.0.1:1/cb?x=1&y=2"})
    EXPECT_EQ(percentDecode(percentEncode(text)), text);
}

}  // namespace
}  // namespace kestrane
