/*
 * Runs the asset table over the embedded fixture files: a path is resolved to a key, and the body
 * comes back either as stored Brotli bytes from lookup() or decompressed from serve(). The two are
 * held against each other, so that they cannot drift apart in fallbacks or content type. Script
 * digests and corrupt input are checked as well.
 */
#include "asset_table.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(AssetTable, ServesEmbeddedFilesDecompressed) {
  AssetTable table(kEmbeddedAssets);
  ASSERT_TRUE(table.contains("index.html"));
  ASSERT_TRUE(table.contains("topic/[id].html"));

  auto index = table.serve("/");
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(index->key, "index.html");
  EXPECT_EQ(index->contentType, "text/html");
  EXPECT_NE(index->body.find("<!doctype html>"), std::string::npos);

  auto topic = table.serve("/topic/[id]");
  ASSERT_TRUE(topic);
  EXPECT_EQ(topic->key, "topic/[id].html");
  EXPECT_NE(topic->body.find("topic"), std::string::npos);

  auto script = table.serve("/assets/probe.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->contentType, "text/javascript");
}

TEST(AssetTable, LooksUpTheStoredBytesThroughTheSameFallbacks) {
  AssetTable table(kEmbeddedAssets);
  // A direct index, an .html fallback, a fall to the root index and an exact key.
  for (std::string_view path : {"/", "/help", "/topic/42", "/assets/probe.js"}) {
    auto stored = table.lookup(path);
    auto served = table.serve(path);
    ASSERT_TRUE(stored && served) << path;
    EXPECT_EQ(stored->key, served->key) << path;
    EXPECT_EQ(stored->contentType, served->contentType) << path;
    EXPECT_EQ(brotliDecompress(stored->bytes), served->body) << path;
  }
}

TEST(AssetTable, ScriptDigestsInPolicySourceForm) {
  AssetTable table(kEmbeddedAssets);
  ASSERT_EQ(table.scriptHashes().size(), 1u);  // the fixture has one script
  auto hash = table.scriptHashes()[0];
  EXPECT_TRUE(hash.starts_with("'sha256-"));
  EXPECT_TRUE(hash.ends_with("='"));
  // Eight characters of 'sha256- with its opening quote, 44 of Base64 for a 32-byte digest, and
  // the closing quote.
  EXPECT_EQ(hash.size(), 8 + 44 + 1);
}

TEST(AssetTable, CorruptDataIsAnError) { EXPECT_FALSE(brotliDecompress("definitely not brotli")); }

}  // namespace
}  // namespace kestrane
