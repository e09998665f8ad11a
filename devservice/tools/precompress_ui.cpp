// kestrane-precompress-ui <ui-dir> <out-dir>: writes, for each text file of the UI's build
// output, "<key>.br" and "<key>.gz" at the coders' best levels into <out-dir>, each only when it is
// smaller than the file, and "source" naming the UI folder they were made from. The service
// serves them to clients that take the coding (web_routes.cpp).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "asset_lookup.h"
#include "content_encoding.h"

namespace fs = std::filesystem;
using namespace kestrane::devservice;

namespace {

bool readFile(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = std::move(buffer).str();
  return true;
}

bool writeFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kestrane-precompress-ui <ui-dir> <out-dir>\n";
    return 2;
  }
  std::error_code ec;
  fs::path root = fs::canonical(argv[1], ec);
  if (ec || !fs::is_directory(root)) {
    std::cerr << "kestrane-precompress-ui: not a directory: " << argv[1] << "\n";
    return 1;
  }
  fs::path out = argv[2];
  fs::remove_all(out, ec);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string key = fs::relative(entry.path(), root).generic_string();
    if (!isCompressibleType(kestrane::contentTypeFor(key))) continue;
    std::string body;
    if (!readFile(entry.path(), body)) {
      std::cerr << "kestrane-precompress-ui: cannot read " << entry.path() << "\n";
      return 1;
    }
    for (Encoding encoding : {Encoding::Brotli, Encoding::Gzip}) {
      auto compressed = compressBody(encoding, body, Level::Best);
      if (!compressed) {
        std::cerr << "kestrane-precompress-ui: cannot compress " << key << "\n";
        return 1;
      }
      if (compressed->size() >= body.size()) continue;
      fs::path target = out / (key + (encoding == Encoding::Brotli ? ".br" : ".gz"));
      if (!writeFile(target, *compressed)) {
        std::cerr << "kestrane-precompress-ui: cannot write " << target << "\n";
        return 1;
      }
    }
  }
  // Written last: a folder without it (an interrupted run) is never used.
  if (!writeFile(out / kCompressedSourceFile, root.string())) return 1;
  return 0;
}
