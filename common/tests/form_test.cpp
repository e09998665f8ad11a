/*
 * Checks form parsing, encoding and the appending of parameters to a URI with tables of inputs and
 * exact results.
 */
#include "form.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

// "state=a%26b%3Dc" must stay one field: splitting at "&" and "=" comes before decoding, and only
// the first "=" of a pair separates.
TEST(Form, ParsesDecodedFields) {
  const std::pair<std::string, FormFields> cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"scope=openid+email&state=a%26b%3Dc", {{"scope", "openid email"}, {"state", "a&b=c"}}},
      {"plus=%2B&space=%20", {{"plus", "+"}, {"space", " "}}},
      {"flag&empty=&&x=1", {{"flag", ""}, {"empty", ""}, {"x", "1"}}},
      {"a=first&a=second", {{"a", "first"}}},
      {"eq=a=b", {{"eq", "a=b"}}},
      {"n%61me=v%2541", {{"name", "v%41"}}},
  };
  for (const auto& [encoded, fields] : cases) EXPECT_EQ(parseForm(encoded), fields) << encoded;
}

TEST(Form, EncodesAndAppendsQueries) {
  EXPECT_EQ(encodeForm({{"code", "a b"}, {"state", "x&y=z"}}), "code=a%20b&state=x%26y%3Dz");
  // The parser reads "+" as a space, so the round trip holds only if a real plus is written as
  // %2B.
  EXPECT_EQ(parseForm(encodeForm({{"k", "é +&="}})).at("k"), "é +&=");
  const std::tuple<std::string, FormParams, std::string> cases[] = {
      {"http://h/cb", {{"code", "c"}}, "http://h/cb?code=c"},
      {"http://h/cb?x=1", {{"code", "c"}}, "http://h/cb?x=1&code=c"},
      {"http://h/cb#top", {{"code", "c"}, {"state", ""}}, "http://h/cb?code=c&state=#top"},
      {"http://h/cb", {}, "http://h/cb"},
  };
  // The "#top" case expects the query before the fragment; empty parameters must not add a "?".
  for (const auto& [uri, params, expected] : cases) EXPECT_EQ(withQuery(uri, params), expected);
}

}  // namespace
}  // namespace kestrane
