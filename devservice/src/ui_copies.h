#pragma once
// The UI's text files compressed once at build time: which files have copies, where each copy
// lies, and which UI folder they were made from. kestrane-precompress-ui writes them and the web
// routes serve them, both through these functions.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "content_encoding.h"

namespace kestrane::devservice {

// The file, among the copies, that names the UI folder they were made from.
inline constexpr const char* kCompressedSourceFile = "source";

// Whether the UI file `key` has compressed copies: text files do; images and fonts are compressed
// already.
bool hasCompressedCopies(std::string_view key);

// Where the copy of the UI file `key` in `encoding` lies under `copies` ("<key>.br" or
// "<key>.gz"); nullopt for a file that has none.
std::optional<std::filesystem::path> compressedCopyPath(const std::filesystem::path& copies,
                                                        std::string_view key, Encoding encoding);

// Whether `copies` holds the copies made from the UI folder `uiDir`.
bool copiesMadeFrom(const std::filesystem::path& copies, const std::filesystem::path& uiDir);

// Replaces `copies` with a copy of each text file of `uiDir` in brotli and gzip at their best
// levels, each only when it is smaller than the file; the source's name is written last, so that
// an interrupted run leaves copies that are never used. The error names what failed.
std::expected<void, std::string> writeCompressedCopies(const std::filesystem::path& uiDir,
                                                       const std::filesystem::path& copies);

// The whole file; false when it cannot be read.
bool readWholeFile(const std::filesystem::path& path, std::string& out);

}  // namespace kestrane::devservice
