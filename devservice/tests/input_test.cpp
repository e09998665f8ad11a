// Bad input: text measured in characters, UTF-8 only, no control characters, bounded bodies.
// Every refusal is a clear 4xx and changes nothing.
#include <gtest/gtest.h>

#include "percent_encoding.h"
#include "sign_in.h"
#include "test_service.h"
#include "unicode_text.h"

using namespace kestrane::devservice;
using namespace kestrane::devservice::testing;
using kestrane::percentEncode;

namespace {

// The count is in copies, so the byte length depends on the text: 200 copies of a three-byte kanji
// are 200 characters but 600 bytes. The length tests rest on that gap.
std::string repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

const std::string kKanji = "漢";             // 3 bytes
const std::string kNoBreakSpace = "\u00a0";  // 2 bytes
const std::string kIdeographicSpace = "\u3000";

// Writes the request out by hand, framing included, so that the chunked encoding and a missing
// token are under the test's control. The bytes argument is a lower bound for the body: whole
// pieces are added until it is reached, and 0 would give a body with no data at all.
std::string chunkedPost(const std::string& path, const std::string& token, size_t bytes) {
  std::string request = "POST " + path +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Transfer-Encoding: chunked\r\n";
  // An empty token leaves the header out altogether, which makes the request one without a
  // sign-in.
  if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
  request += "\r\n";
  std::string piece = "{\"name\":\"" + std::string(16000, 'x') + "\"}";
  // Each piece is 9 + 16000 + 2 = 16011 bytes, so its size line reads 3e8b, in hexadecimal as
  // chunked encoding requires. Asking for 10 bytes still sends one full piece; asking for 4 MiB
  // sends 262 of them.
  for (size_t sent = 0; sent < bytes; sent += piece.size()) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    request += size + piece + "\r\n";
  }
  // The chunk of size zero marks the end of the body, so the request is complete and well formed.
  return request + "0\r\n\r\n";
}

}  // namespace

TEST(UnicodeText, WholeNumbersAndLowerCase) {
  const std::pair<std::string, std::optional<int64_t>> cases[] = {
      {"42", 42},
      {"-7", -7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},  // beyond int64_t
      {"", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
      {"١", std::nullopt},  // other digits
  };
  // Both sides are optionals, so a refused text must give no value at all; a fallback such as 0
  // would fail here.
  for (const auto& [text, value] : cases) EXPECT_EQ(wholeNumber(text), value) << text;
  // Only the ASCII letters change. Ä keeps its bytes, because folding single bytes of a longer
  // character could break the text.
  EXPECT_EQ(lowerAscii("Bearer ÄB-Z"), "bearer Äb-z");
}

TEST(UnicodeText, CharactersNotBytes) {
  struct Case {
    std::string text;
    bool utf8;
  };
  const std::vector<Case> cases = {
      {"plain", true},
      {"é漢😀", true},
      {"\x80", false},              // continuation byte alone
      {"\xe6\xbc", false},          // a character cut short
      {"\xc0\x80", false},          // overlong NUL
      {"\xed\xa0\x80", false},      // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
      {"ok\xff", false},
  };
  for (const auto& test : cases) EXPECT_EQ(isUtf8(test.text), test.utf8) << test.text;

  const std::string question = repeat("日本語", 11);  // 33 characters, 99 bytes
  EXPECT_EQ(characterCount(question), 33u);
  // The pattern is three characters long, so the first 27 characters are exactly nine copies, or
  // 81 bytes.
  EXPECT_EQ(firstCharacters(question, 27), repeat("日本語", 9));
  // A cut after 26 bytes would keep two of the three bytes of the ninth character. Cutting after
  // 26 characters ends between characters, so the result is still UTF-8.
  EXPECT_TRUE(isUtf8(firstCharacters(question, 26)));
  // A limit beyond the end of the text gives back the whole text.
  EXPECT_EQ(firstCharacters("ab", 80), "ab");

  // Different kinds of space are mixed at both ends, U+2003 among them, so trimming has to go on
  // until it meets a character that is no space.
  EXPECT_EQ(trimSpace(kNoBreakSpace + " " + kIdeographicSpace + "名前\u2003" + kNoBreakSpace),
            "名前");
  // Nothing but spaces trims to the empty text, which is why such names are answered below with
  // "must not be empty".
  EXPECT_EQ(trimSpace(kNoBreakSpace + kNoBreakSpace), "");
  EXPECT_EQ(trimSpace("a b"), "a b");

  // The explicit length of 3 keeps the NUL and the b; built from the literal alone, the string
  // would end after the a.
  EXPECT_TRUE(hasControlCharacter(std::string("a\0b", 3), false));
  EXPECT_TRUE(hasControlCharacter("a\x7f", false));
  EXPECT_TRUE(hasControlCharacter("a\u0085", false));  // C1
  EXPECT_TRUE(hasControlCharacter("a\nb", false));
  // With true as the second argument, line feed, tab and carriage return are let through. The next
  // check shows that other control characters are still found.
  EXPECT_FALSE(hasControlCharacter("a\nb\tc\r", true));
  EXPECT_TRUE(hasControlCharacter("a\x01", true));
  EXPECT_FALSE(hasControlCharacter("é漢😀", false));
}

TEST(Input, NamesCountCharactersAndTrimUnicodeSpace) {
  TestService ts;
  std::string token = ts.signIn("Ada", "ada@example.com");
  // 67 and 200 CJK characters are within the limit of 200 characters.
  for (size_t n : {67u, 200u}) {
    // 67 of these characters take 201 bytes and 200 take 600, so a limit counted in bytes would
    // refuse both.
    auto res = ts.post("/api/topics", token, Json{{"name", repeat(kKanji, n)}}.dump());
    EXPECT_EQ(res->status, 201) << n;
  }
  auto padded = ts.post(
      "/api/topics", token,
      Json{{"name", kNoBreakSpace + kIdeographicSpace + "Wind" + kNoBreakSpace}, {"icon", "folder"}}
          .dump());
  ASSERT_EQ(padded->status, 201);
  EXPECT_EQ(body(padded)["name"], "Wind");
}

TEST(Input, BadInputIsRefusedAndChangesNothing) {
  TestService ts;
  std::string token = ts.signIn("Ada", "ada@example.com");
  auto folder = ts.post("/api/topics", token, R"({"name": "Folder", "icon": "folder"})");
  const std::string f = std::to_string(body(folder)["id"].get<int64_t>());
  // The tree is kept as the raw answer, so the comparison at the end notices a change of any kind.
  const std::string treeBefore = ts.get("/api/tree", token)->body;
  // The consent forms below ask to add accounts, and a new account would not show in Ada's tree;
  // the user count covers that.
  const size_t usersBefore = ts.service().store().accounts.users().size();

  struct Case {
    std::string what, method, path, body;
    int status;
    std::string detail;  // part of the answer's detail
  };
  const std::string tooLong = repeat(kKanji, 201);
  const std::vector<Case> cases = {
      {"201 characters", "POST", "/api/topics", Json{{"name", tooLong}}.dump(), 422,
       "longer than 200 characters"},
      {"no-break spaces only", "POST", "/api/topics",
       Json{{"name", kNoBreakSpace + kNoBreakSpace}}.dump(), 422, "must not be empty"},
      {"ideographic space only", "POST", "/api/topics", Json{{"name", kIdeographicSpace}}.dump(),
       422, "must not be empty"},
      {"NUL", "POST", "/api/topics", R"({"name": "\u0000"})", 422, "control characters"},
      {"bell inside", "POST", "/api/topics", R"({"name": "a\u0007b"})", 422, "control characters"},
      {"line break", "POST", "/api/topics", R"({"name": "one\ntwo"})", 422, "control characters"},
      {"C1 control", "POST", "/api/topics", R"({"name": "a\u0085b"})", 422, "control characters"},
      {"not UTF-8", "POST", "/api/topics", "{\"name\": \"\xff\xfe\"}", 400, "not valid JSON"},
      {"cut character", "POST", "/api/topics", "{\"name\": \"\xe6\xbc\"}", 400, "not valid JSON"},
      {"lone surrogate", "POST", "/api/topics", R"({"name": "\ud800"})", 400, "not valid JSON"},
      {"icon with NUL", "POST", "/api/topics", R"({"name": "x", "icon": "\u0000"})", 422,
       "control characters"},
      {"rename to control", "PATCH", "/api/topics/" + f, R"({"name": "a\u0001"})", 422,
       "control characters"},
      {"rename too long", "PATCH", "/api/topics/" + f, Json{{"name", tooLong}}.dump(), 422,
       "longer than 200 characters"},
      {"empty message", "POST", "/api/topics/" + f + "/chat",
       Json{{"message", kIdeographicSpace}}.dump(), 422, "must not be empty"},
      {"message with NUL", "POST", "/api/topics/" + f + "/chat", R"({"message": "a\u0000"})", 422,
       "control characters"},
      {"message too long", "POST", "/api/topics/" + f + "/chat",
       Json{{"message", repeat(kKanji, 20001)}}.dump(), 422, "longer than 20000 characters"},
      {"body over 1 MiB", "POST", "/api/topics", Json{{"name", std::string(1100000, 'x')}}.dump(),
       413, "too large"},
  };
  for (const auto& test : cases) {
    auto res = test.method == "POST" ? ts.post(test.path, token, test.body)
                                     : ts.patch(test.path, token, test.body);
    ASSERT_TRUE(res) << test.what;
    EXPECT_EQ(res->status, test.status) << test.what;
    // An answer without a detail counts as an empty text, in which no expected part is found, so
    // the check fails instead of throwing.
    EXPECT_NE(body(res).value("detail", "").find(test.detail), std::string::npos)
        << test.what << ": " << res->body;
  }

  // Chunked bodies are refused before they are read, with or without a token; the connection
  // is closed so that the rest of the body is never taken for a request.
  for (const std::string& bearer : {token, std::string()}) {
    std::string answer = rawExchange(ts.port(), chunkedPost("/api/topics", bearer, 4 << 20));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 411")) << answer.substr(0, 200);
    EXPECT_NE(answer.find("chunked uploads are not accepted"), std::string::npos);
    // The search starts at 1 to step over the status line at 0. A second one would mean that body
    // bytes had been answered as another request.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "one answer only";
  }
  // This body is a single piece of 16011 bytes, far below 1 MiB, so the encoding is what gets
  // refused and not the size.
  std::string small = rawExchange(ts.port(), chunkedPost("/api/topics", token, 10));
  EXPECT_TRUE(small.starts_with("HTTP/1.1 411"));

  // The consent page: forms and queries that are not UTF-8, names that are blank or hold
  // control characters.
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"name not UTF-8", consentForm("add", "name=%FF%FE&email=x%40example.com")},
      {"state not UTF-8", consentForm("cancel", "", kWebRedirect, "\xff")},
      {"name of no-break spaces", consentForm("add", "name=%C2%A0%C2%A0&email=y%40example.com")},
      {"name with NUL", consentForm("add", "name=a%00b&email=z%40example.com")},
      {"101 characters",
       consentForm("add", "name=" + percentEncode(repeat(kKanji, 101)) + "&email=w%40example.com")},
      {"e-mail with a control character", consentForm("add", "name=V&email=v%01%40example.com")},
  };
  auto c = ts.client();
  for (const auto& [what, form] : forms) {
    auto res = c.Post("/o/oauth2/v2/auth", withFormToken(ts.port(), form),
                      "application/x-www-form-urlencoded");
    ASSERT_TRUE(res) << what;
    EXPECT_EQ(res->status, 400) << what;
    // No Location means the refusal is shown in place, and the browser is not sent on to the
    // redirect address.
    EXPECT_TRUE(res->get_header_value("Location").empty()) << what;
  }
  auto query = c.Get("/o/oauth2/v2/auth?client_id=kestrane-dev&response_type=code&redirect_uri=" +
                     percentEncode(kWebRedirect) + "&state=%FF");
  EXPECT_EQ(query->status, 400);
  EXPECT_NE(query->body.find("not UTF-8"), std::string::npos);

  // Both comparisons have to come before the last form, which is accepted and adds an account.
  EXPECT_EQ(ts.get("/api/tree", token)->body, treeBefore);
  EXPECT_EQ(ts.service().store().accounts.users().size(), usersBefore);
  // 100 CJK characters are a fine account name.
  EXPECT_FALSE(
      submitConsent(ts.port(), consentForm("add", "name=" + percentEncode(repeat(kKanji, 100)) +
                                                      "&email=u%40example.com"))
          .empty());
}
