// Compression of the service's answers: the coding chosen from Accept-Encoding, API answers
// compressed when large, the UI's files served from their copies compressed at build time.
#include "content_encoding.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "test_service.h"
#include "ui_copies.h"

using namespace kestrane::devservice;
using namespace kestrane::devservice::testing;
namespace fs = std::filesystem;

namespace {

// Unpacks a gzip body and fails the test unless the stream is complete.
std::string gunzip(const std::string& bytes) {
  z_stream stream{};
  // 15 is the largest window; adding 16 makes zlib accept the gzip wrapper only, so a bare zlib
  // stream would fail.
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  int result = Z_OK;
  // Cut-off input ends the loop too: with no progress possible inflate returns an error code
  // instead of Z_OK, and the check below reports it.
  while (result == Z_OK) {
    char buffer[16384];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    // avail_out is what inflate left unused, so the last, partly filled buffer adds only its real
    // bytes.
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  EXPECT_EQ(result, Z_STREAM_END);
  return out;
}

// The one-shot decoder needs room for the whole text up front. The buffer allows forty times the
// input plus 1024 bytes; a body that shrank further would fail here.
std::string unbrotli(const std::string& bytes) {
  std::string out(bytes.size() * 40 + 1024, '\0');
  // Goes in as the room available and comes back as the length written.
  size_t size = out.size();
  EXPECT_EQ(BrotliDecoderDecompress(bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                    &size, reinterpret_cast<uint8_t*>(out.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(size);
  return out;
}

// The stream is a temporary, closed at the end of its statement, so the file is complete before
// the next step reads it or its time.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(ContentEncoding, TheCodingFollowsWhatTheClientTakes) {
  using enum Encoding;
  // The order of the accepted codings counts as well as their presence, since the server tries
  // them from the front. The higher weight comes first, and brotli leads on a tie wherever the
  // header names it. A star stands for codings not named, so it doesn't bring back a brotli
  // refused with q=0.
  struct Case {
    std::string header;
    std::vector<Encoding> accepted;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"identity", {}},
      {"deflate", {}},
      {"gzip, deflate", {Gzip}},
      {"gzip, deflate, br, zstd", {Brotli, Gzip}},
      {"GZIP", {Gzip}},
      {"x-gzip", {Gzip}},
      {"br;q=0, gzip", {Gzip}},
      {"gzip;q=0", {}},
      {"gzip;q=1.0, br;q=0.5", {Gzip, Brotli}},
      {"gzip ; q=0.2 , br ; q=0.9", {Brotli, Gzip}},
      {"*", {Brotli, Gzip}},
      {"*;q=0", {}},
      {"br;q=0, *", {Gzip}},
      {"gzip;q=2", {}},    // no weight above 1
      {"gzip;q=abc", {}},  // unreadable: refused
  };
  for (const auto& test : cases)
    EXPECT_EQ(acceptedEncodings(test.header), test.accepted) << test.header;
}

TEST(ContentEncoding, LargeApiAnswersAreCompressedWhenTheClientTakesIt) {
  TestService ts;
  std::string token = ts.signIn("Ada", "ada@example.com");
  auto c = ts.client();
  // The client would otherwise unpack the body itself, and the tests need the bytes as sent.
  c.set_decompress(false);
  c.set_bearer_token_auth(token);
  auto tree = [&](const char* accept) {
    httplib::Headers headers;
    if (accept) headers.emplace("Accept-Encoding", accept);
    auto res = c.Get("/api/tree", headers);
    EXPECT_TRUE(res && res->status == 200);
    return res;
  };
  // An empty tree is far below one packet: it goes out as it is.
  auto small = tree("gzip, br");
  EXPECT_FALSE(small->has_header("Content-Encoding"));
  EXPECT_FALSE(small->has_header("Vary"));

  // Forty long names push the tree over the compression threshold; the size check below proves it
  // before anything relies on it.
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(ts.post("/api/topics", token,
                      Json{{"name", "Offshore wind auctions in the North Sea " + std::to_string(i)},
                           {"icon", "topic"}}
                          .dump())
                  ->status,
              201);
  auto plain = tree(nullptr);
  ASSERT_GE(plain->body.size(), kCompressFromBytes);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  // Sent with the uncompressed answer too: a cache that stored it without this could give it to
  // clients whatever coding they take.
  EXPECT_EQ(plain->get_header_value("Vary"), "Accept-Encoding");

  auto gzipped = tree("gzip, deflate");
  EXPECT_EQ(gzipped->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(gzipped->get_header_value("Vary"), "Accept-Encoding");
  // The length must be that of the coded body, or the client would wait for bytes that never come.
  EXPECT_EQ(gzipped->get_header_value("Content-Length"), std::to_string(gzipped->body.size()));
  EXPECT_LT(gzipped->body.size(), plain->body.size() / 3);
  EXPECT_EQ(gunzip(gzipped->body), plain->body);

  auto brotli = tree("gzip, deflate, br");
  EXPECT_EQ(brotli->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(unbrotli(brotli->body), plain->body);

  auto refused = tree("br;q=0, gzip;q=0");
  EXPECT_FALSE(refused->has_header("Content-Encoding"));
  EXPECT_EQ(refused->body, plain->body);

  // HEAD states the length of the body that GET would send in the same coding.
  auto head = c.Head("/api/tree", {{"Accept-Encoding", "gzip"}});
  // Compared with the earlier gzip answer, which works because the tree hasn't changed in between.
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(gzipped->body.size()));
}

// Sets up a small UI folder with ready-made copies of its script, and fetches files with the
// coding left on. Tests change the files on disk first and then start a service over them.
class CompressedUiTest : public ::testing::Test {
 protected:
  // The process id and test name keep tests that run at the same time out of each other's folders.
  fs::path root =
      fs::temp_directory_path() / ("devservice-encoding-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // 400 nearly equal lines, about 10 KB, shrink well in both codings, so the precompressor keeps
  // both copies.
  std::string script = [] {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "export const value" + std::to_string(i) + " = 1;\n";
    return text;
  }();
  void SetUp() override {
    fs::remove_all(root);
    write(root / "ui/index.html", "<html>home</html>");
    // Written before its copies: the server skips a copy older than its file, while an equal time
    // still counts as fresh.
    write(root / "ui/assets/app.js", script);
    // Would shrink to almost nothing if compressed, so an answer without a coding shows that the
    // type taken from the name decides, not the content.
    write(root / "ui/assets/logo.png", std::string(4000, 'p'));
    write(root / "compressed/assets/app.js.br",
          *compressBody(Encoding::Brotli, script, Level::Best));
    write(root / "compressed/assets/app.js.gz", *compressBody(Encoding::Gzip, script, Level::Best));
    // The canonical form is needed because copiesMadeFrom compares text; a temporary folder
    // reached through a symbolic link would not match otherwise.
    write(root / "compressed/source", fs::canonical(root / "ui").string());
  }
  void TearDown() override { fs::remove_all(root); }
  Options options() {
    Options o = testOptions();
    o.uiDir = root / "ui";
    o.uiCompressedDir = root / "compressed";
    return o;
  }
  // A null accept adds no Accept-Encoding header here; `more` carries extra ones such as Range.
  httplib::Result get(TestService& ts, const std::string& path, const char* accept,
                      const httplib::Headers& more = {}) {
    auto c = ts.client();
    c.set_decompress(false);
    httplib::Headers headers = more;
    if (accept) headers.emplace("Accept-Encoding", accept);
    return c.Get(path, headers);
  }
};

TEST_F(CompressedUiTest, FilesGoOutAsCompressedAtBuildTimeWhenTheClientTakesThem) {
  TestService ts(options());
  auto br = get(ts, "/assets/app.js", "gzip, br");
  ASSERT_TRUE(br);
  EXPECT_EQ(br->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(br->get_header_value("Vary"), "Accept-Encoding");
  EXPECT_TRUE(br->get_header_value("Content-Type").starts_with("text/javascript"));
  EXPECT_EQ(unbrotli(br->body), script);

  auto gz = get(ts, "/assets/app.js", "gzip");
  EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(gunzip(gz->body), script);

  auto plain = get(ts, "/assets/app.js", nullptr);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  // This path has copies, so the answer depends on the header even when the plain file is sent.
  EXPECT_EQ(plain->get_header_value("Vary"), "Accept-Encoding");
  EXPECT_EQ(plain->body, script);

  // No copy (a small page), or a file that is compressed already: as it is, whatever is taken.
  EXPECT_EQ(get(ts, "/", "br")->body, "<html>home</html>");
  auto png = get(ts, "/assets/logo.png", "br, gzip");
  EXPECT_FALSE(png->has_header("Content-Encoding"));
  // An image has one form only, so caches need not tell clients apart.
  EXPECT_FALSE(png->has_header("Vary"));

  // A range is a range of the coded body, stated as such.
  auto part = get(ts, "/assets/app.js", "gzip", {{"Range", "bytes=0-9"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->get_header_value("Content-Encoding"), "gzip");
  // The first ten bytes of the gzip copy; a range cut from the file itself would read "export
  // con".
  EXPECT_EQ(part->body, gz->body.substr(0, 10));
}

TEST_F(CompressedUiTest, StaleOrForeignCopiesAreNeverServed) {
  // The file rebuilt after its copy was made: the copy is older and is not used.
  fs::last_write_time(root / "compressed/assets/app.js.br",
                      fs::last_write_time(root / "ui/assets/app.js") - std::chrono::hours(1));
  {
    TestService ts(options());
    auto res = get(ts, "/assets/app.js", "br, gzip");
    // Both codings weigh the same, so brotli is tried first. Its stale copy is passed over and the
    // loop goes on to gzip instead of falling back to the plain file.
    EXPECT_EQ(res->get_header_value("Content-Encoding"), "gzip");  // the fresh one
    EXPECT_EQ(gunzip(res->body), script);
  }
  // Copies made from another UI folder: none is used.
  write(root / "compressed/source", "/elsewhere/ui");
  // A new service is needed because the source name is compared once, when the routes are
  // registered, and not for each request.
  TestService ts(options());
  auto res = get(ts, "/assets/app.js", "br, gzip");
  EXPECT_FALSE(res->has_header("Content-Encoding"));
  EXPECT_EQ(res->body, script);
}

TEST_F(CompressedUiTest, TheCopiesThePrecompressorWritesAreTheOnesServed) {
  fs::path copies = root / "written";
  // The nested folder checks that the key keeps its subfolders, both when the copy is written and
  // when it is looked up.
  write(root / "ui/assets/nested/page.css", script);
  ASSERT_TRUE(writeCompressedCopies(root / "ui", copies));
  EXPECT_TRUE(fs::exists(copies / "assets/nested/page.css.br"));
  // Neither an image nor a page that compressing does not shorten has a copy.
  EXPECT_FALSE(fs::exists(copies / "assets/logo.png.br"));
  EXPECT_FALSE(fs::exists(copies / "index.html.br"));

  Options o = options();
  // The fixture's own copies hold no page.css, so a coded answer for it can only come from the
  // folder just written.
  o.uiCompressedDir = copies;
  TestService ts(o);
  for (const char* path : {"/assets/app.js", "/assets/nested/page.css"}) {
    auto br = get(ts, path, "br");
    ASSERT_TRUE(br);
    EXPECT_EQ(br->get_header_value("Content-Encoding"), "br") << path;
    EXPECT_EQ(unbrotli(br->body), script) << path;
    auto gz = get(ts, path, "gzip");
    EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip") << path;
    EXPECT_EQ(gunzip(gz->body), script) << path;
  }
}

TEST_F(CompressedUiTest, ThePrecompressorRefusesAMissingFolderAndKeepsNoHalfWrittenCopies) {
  // The missing folder is found before the old copies are cleared, so a mistyped path destroys
  // nothing.
  auto written = writeCompressedCopies(root / "no-such-ui", root / "written");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("no-such-ui"), std::string::npos);
  // False already because "written" was not created and so holds no source name to read.
  EXPECT_FALSE(copiesMadeFrom(root / "written", root / "no-such-ui"));
  // Copies without their source's name (a run that stopped half-way) are not used.
  fs::remove(root / "compressed/source");
  // Both copies of app.js are still there; the missing name alone rules them out.
  EXPECT_FALSE(copiesMadeFrom(root / "compressed", root / "ui"));
}
