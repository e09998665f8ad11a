/*
 * Checks that files are written, read and mapped byte for byte, under names and contents that a
 * careless port would damage. A `NewFile` owns its path on disk: unless `keep` is called, the file
 * disappears with its holder. The tests therefore use inner scopes to end the holder before they
 * look at the disk. Each test works in its own scratch directory.
 */
#include "updater/file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace kestrane::updater;

namespace {

// A fresh directory whose name is not plain ASCII, so that paths must travel as wide characters
// on Windows.
struct ScratchDirectory {
  // The random number keeps runs apart that share the temporary directory. Its digits are ASCII,
  // so they can be viewed as UTF-8 text.
  std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      (u8"kestrane-fïle-テスト-" + std::u8string(reinterpret_cast<const char8_t*>(
                                       std::to_string(std::random_device{}()).c_str())));
  ScratchDirectory() { std::filesystem::create_directories(path); }
  ~ScratchDirectory() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Bytes that a text-mode descriptor would change on Windows: line ends, ^Z and a NUL.
const std::string kBinary = std::string("a\r\nb\nc\x1a", 7) + std::string(1, '\0') + "\xff";

// Reads until a read returns zero bytes, which marks the end of the file. `kBinary` has nine
// bytes, so the three-byte buffer needs at least three reads plus the one that finds the end.
std::string readAll(const std::filesystem::path& path) {
  auto in = FileDescriptor::openForReading(path);
  EXPECT_TRUE(in) << in.error();
  if (!in) return {};
  std::string out;
  char buffer[3];  // several reads
  while (true) {
    auto n = in->read(buffer);
    EXPECT_TRUE(n) << n.error();
    if (!n || *n == 0) return out;
    out.append(buffer, *n);
  }
}

}  // namespace

TEST(FileTest, NewFileKeptHoldsTheBytesAsWritten) {
  ScratchDirectory dir;
  auto path = dir.path / u8"ünïcode-名前.bin";
  {
    auto file = NewFile::create(path);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->writeAll(kBinary));
    ASSERT_TRUE(file->close());
    // Without this call the end of the scope would delete the file, even though it is written and
    // closed.
    file->keep();
  }
  EXPECT_EQ(readAll(path), kBinary);
  auto mapped = MappedFile::open(path);
  ASSERT_TRUE(mapped) << mapped.error();
  EXPECT_EQ(std::string(mapped->bytes().begin(), mapped->bytes().end()), kBinary);
  // A new file is never one that exists.
  EXPECT_FALSE(NewFile::create(path));
  EXPECT_FALSE(FileDescriptor::createNew(path));
  // The two refused creations must not have emptied or changed the existing file.
  EXPECT_EQ(readAll(path), kBinary);
}

TEST(FileTest, NewFileNotKeptIsRemoved) {
  ScratchDirectory dir;
  // Closing the file is not the same as keeping it, so both states must end in removal.
  for (bool closed : {false, true}) {
    auto path = dir.path / (closed ? "closed" : "open");
    {
      auto file = NewFile::create(path);
      ASSERT_TRUE(file) << file.error();
      ASSERT_TRUE(file->writeAll(std::string_view("data")));
      if (closed) {
        ASSERT_TRUE(file->close());
      }
      // After the move one holder is left responsible. The file still exists at this point and
      // goes when the scope ends.
      auto moved = std::move(*file);  // the file goes with its holder
      EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << closed;
  }
}

TEST(FileTest, MissingAndEmptyFiles) {
  ScratchDirectory dir;
  EXPECT_FALSE(FileDescriptor::openForReading(dir.path / "missing"));
  EXPECT_FALSE(MappedFile::open(dir.path / "missing"));
  // The parent directory is missing, and creating a file does not create it.
  EXPECT_FALSE(NewFile::create(dir.path / "missing" / "file"));
  // This file is not kept either, but its holder lives to the end of the test, so it can be opened
  // below.
  auto empty = NewFile::create(dir.path / "empty");
  ASSERT_TRUE(empty && empty->close());
  // The system calls refuse to map zero bytes, so an empty file needs its own path to an empty
  // view.
  auto mapped = MappedFile::open(dir.path / "empty");
  ASSERT_TRUE(mapped) << mapped.error();
  EXPECT_TRUE(mapped->bytes().empty());
  EXPECT_EQ(readAll(dir.path / "empty"), "");
}
