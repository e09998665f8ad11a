/*
 * Writes brotli and gzip copies of a UI folder's compressible files, and answers where a copy lies
 * and which folder a set of copies came from. Writer and readers share the path rule in
 * compressedCopyPath, so a copy is looked up under the name it was written with.
 * writeCompressedCopies stores the canonical UI path after the last copy, and copiesMadeFrom
 * compares that text with the folder in use.
 */
#include "ui_copies.h"

#include <fstream>
#include <sstream>

#include "asset_lookup.h"

namespace kestrane::devservice {

namespace fs = std::filesystem;

namespace {

bool writeWholeFile(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

bool readWholeFile(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = std::move(buffer).str();
  return true;
}

bool hasCompressedCopies(std::string_view key) { return isCompressibleType(contentTypeFor(key)); }

std::optional<fs::path> compressedCopyPath(const fs::path& copies, std::string_view key,
                                           Encoding encoding) {
  if (encoding == Encoding::Identity || !hasCompressedCopies(key)) return std::nullopt;
  return copies / (std::string(key) + (encoding == Encoding::Brotli ? ".br" : ".gz"));
}

bool copiesMadeFrom(const fs::path& copies, const fs::path& uiDir) {
  if (copies.empty() || uiDir.empty()) return false;
  std::string source;
  if (!readWholeFile(copies / kCompressedSourceFile, source)) return false;
  std::error_code ec;
  fs::path ui = fs::canonical(uiDir, ec);
  // The text must match exactly, so even a trailing line break in the stored name would make the
  // copies count as foreign.
  return !ec && source == ui.string();
}

std::expected<void, std::string> writeCompressedCopies(const fs::path& uiDir,
                                                       const fs::path& copies) {
  std::error_code ec;
  fs::path root = fs::canonical(uiDir, ec);
  if (ec || !fs::is_directory(root)) return std::unexpected("not a directory: " + uiDir.string());
  // Clearing first drops copies of files that have left the UI, and the old source name with them.
  fs::remove_all(copies, ec);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string key = fs::relative(entry.path(), root).generic_string();
    if (!hasCompressedCopies(key)) continue;
    std::string body;
    if (!readWholeFile(entry.path(), body)) return std::unexpected("cannot read " + key);
    for (Encoding encoding : {Encoding::Brotli, Encoding::Gzip}) {
      auto compressed = compressBody(encoding, body, Level::Best);
      if (!compressed) return std::unexpected("cannot compress " + key);
      // Equal size is skipped too, so an empty file gets no copy.
      if (compressed->size() >= body.size()) continue;
      // The dereference holds because the key passed hasCompressedCopies and neither coding in the
      // loop is Identity.
      fs::path target = *compressedCopyPath(copies, key, encoding);
      if (!writeWholeFile(target, *compressed))
        return std::unexpected("cannot write " + target.string());
    }
  }
  if (!writeWholeFile(copies / kCompressedSourceFile, root.string()))
    return std::unexpected("cannot write " + (copies / kCompressedSourceFile).string());
  return {};
}

}  // namespace kestrane::devservice
