/*
 * Recognises update packages by their leading bytes and gets the installer or executable out of
 * them. For Windows installers, prepareWindowsInstaller copies a bare installer or unpacks one
 * from a zip, then reads the stored file back and compares digests. For Linux, extractFromTarGz
 * streams one archive member into a descriptor supplied by the caller and returns the digest of
 * what it wrote. checkCompleteExecutable examines the headers of a finished ELF file to find out
 * whether it is whole and built for this machine.
 */
#include "updater/package.h"

// Windows builds read installers only: archives are unpacked on Linux, where libzip and zlib
// come from the system.
#ifndef _WIN32
#include <zip.h>
#include <zlib.h>
#endif

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "updater/file.h"

namespace kestrane::updater {
namespace {

// Whether `file`, as stored now, has the digest `expected`.
std::expected<void, std::string> checkStoredAs(const std::filesystem::path& file,
                                               const Blake2bDigest& expected) {
  // The file is read again from its path, so the comparison covers what was stored and not the
  // buffers that were written.
  auto stored = digestOfFile(file);
  if (!stored) return std::unexpected(stored.error());
  if (*stored != expected)
    return std::unexpected("the installer differs from the verified update package");
  return {};
}

#ifndef _WIN32
std::string lowerExtension(const std::filesystem::path& p) {
  auto ext = p.extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// Takes the first entry, in archive order, whose name ends in .exe or .msi; later ones are not
// looked at.
std::expected<WindowsInstaller, std::string> extractInstallerFromZip(
    const std::filesystem::path& package, const std::filesystem::path& directory) {
  int err = 0;
  // zip_discard closes the archive without writing anything back. The entry handle below is
  // declared later and so is closed before the archive it belongs to.
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
      zip_open(package.c_str(), ZIP_RDONLY, &err), zip_discard);
  if (!archive) {
    // zip_open gives only a number on failure; the temporary error object turns it into text,
    // which is copied before the object is released.
    zip_error_t error;
    zip_error_init_with_code(&error, err);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* rawName = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!rawName) continue;
    std::string name = rawName;
    if (name.empty() || name.back() == '/' || name.back() == '\\') continue;  // a directory
    // Only the entry's own file name is used, so no entry can write outside `directory`.
    auto base = name.substr(
        name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
    // Names such as "a/.." end in a part that is not a file name.
    if (base.empty() || base == "." || base == "..") continue;
    auto ext = lowerExtension(base);
    if (ext != ".exe" && ext != ".msi") continue;
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> in(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0), zip_fclose);
    if (!in) return std::unexpected(std::string(zip_strerror(archive.get())));
    auto out = NewFile::create(directory / base);
    if (!out) return std::unexpected(out.error());
    // Hashes the bytes as they are unpacked, to give the value that the stored file must match.
    Blake2bHasher written;
    std::vector<char> buffer(64 * 1024);
    while (true) {
      zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
      if (n < 0) return std::unexpected(std::string(zip_file_strerror(in.get())));
      if (n == 0) break;
      std::span chunk(buffer.data(), static_cast<std::size_t>(n));
      if (auto w = out->writeAll(chunk); !w) return std::unexpected(w.error());
      written.update(chunk);
    }
    if (auto closed = out->close(); !closed) return std::unexpected(closed.error());
    // The installer that will be started holds the bytes the verified archive gave.
    if (auto checked = checkStoredAs(out->path(), written.finish()); !checked)
      return std::unexpected(checked.error());
    out->keep();
    // The kind follows the entry's extension here, whereas a bare installer is classed by its
    // leading bytes.
    return WindowsInstaller{out->path(), ext == ".exe" ? PackageKind::Nsis : PackageKind::Msi};
  }
  return std::unexpected("the update archive holds no installer (.exe or .msi)");
}

#else
std::expected<WindowsInstaller, std::string> extractInstallerFromZip(const std::filesystem::path&,
                                                                     const std::filesystem::path&) {
  return std::unexpected("a zip update package is not unpacked on Windows: publish the installer");
}
#endif

}  // namespace

// Looks only at the prefix, so the result is a class and not a validation: any "MZ" file counts as
// Nsis, and any gzip stream as TarGz whether or not it holds a tar archive. Input shorter than a
// prefix does not match it.
PackageKind packageKind(std::span<const std::uint8_t> b) {
  auto starts = [&b](std::initializer_list<std::uint8_t> prefix) {
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
  };
  if (starts({'M', 'Z'})) return PackageKind::Nsis;
  if (starts({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return PackageKind::Msi;
  if (starts({'P', 'K', 3, 4}) || starts({'P', 'K', 5, 6}) || starts({'P', 'K', 7, 8}))
    return PackageKind::Zip;
  if (starts({0x7F, 'E', 'L', 'F'})) return PackageKind::Elf;
  if (starts({0x1F, 0x8B})) return PackageKind::TarGz;
  return PackageKind::Unknown;
}

std::expected<PackageKind, std::string> packageKindOfFile(const std::filesystem::path& file) {
  auto in = FileDescriptor::openForReading(file);
  if (!in) return std::unexpected("failed to open " + file.string() + ": " + in.error());
  // Eight bytes are enough for the longest prefix that packageKind compares.
  std::array<char, 8> head{};
  std::size_t length = 0;
  // A read may return fewer bytes than asked for, so reading goes on until the buffer is full or
  // the file ends.
  while (length < head.size()) {
    auto n = in->read(std::span(head).subspan(length));
    if (!n) return std::unexpected("failed to read " + file.string() + ": " + n.error());
    if (*n == 0) break;
    length += *n;
  }
  // Passes only the bytes that were read, so the zero filling of a short file is not compared.
  return packageKind({reinterpret_cast<const std::uint8_t*>(head.data()), length});
}

std::expected<WindowsInstaller, std::string> prepareWindowsInstaller(
    const std::filesystem::path& package, const Blake2bDigest& packageDigest,
    const std::filesystem::path& directory) {
  auto kind = packageKindOfFile(package);
  if (!kind) return std::unexpected(kind.error());
  if (*kind == PackageKind::Zip) return extractInstallerFromZip(package, directory);
  if (*kind != PackageKind::Nsis && *kind != PackageKind::Msi)
    return std::unexpected(std::string(kInvalidPackage));
  // The file name does not depend on the package's own name; the extension is set to suit the kind
  // that was detected.
  auto target = directory / (*kind == PackageKind::Nsis ? "installer.exe" : "installer.msi");
  std::error_code ec;
  // Without an overwrite option copy_file fails if the target exists, so the removal below can
  // only delete a copy made by this call.
  std::filesystem::copy_file(package, target, ec);
  if (ec) return std::unexpected(ec.message());
  if (auto checked = checkStoredAs(target, packageDigest); !checked) {
    std::filesystem::remove(target, ec);
    return std::unexpected(checked.error());
  }
  return WindowsInstaller{target, *kind};
}

namespace {

template <typename T>
T readLittleEndian(const std::uint8_t* p) {
  T value = 0;
  // Starts at the highest byte and shifts downwards: the bytes 34 12 give 0x1234. The result does
  // not depend on the host's byte order or on the alignment of `p`.
  for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | p[i]);
  return value;
}

// The machine field (e_machine) of this build's executables.
constexpr std::uint16_t kThisMachine =
#if defined(__x86_64__) || defined(_M_X64)
    62;
#elif defined(__aarch64__)
    183;
#else
    0;  // not checked
#endif

// A range of `size` bytes at `offset` that ends inside a file of `fileSize` bytes.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  // Subtracting instead of adding avoids wrap-around with huge values from a file header. With a
  // file of 100 bytes, offset 40 and size 60 fit, while size 61 does not.
  return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

// Checks that the tables and loaded segments named by the ELF header lie within the file, which
// reveals a truncated file. It does not look at the contents of the segments.
std::expected<void, std::string> checkCompleteExecutable(const std::filesystem::path& file) {
  const std::string refused = "the update package is not a complete executable: ";
  auto mapped = MappedFile::open(file);
  if (!mapped) return std::unexpected(refused + mapped.error());
  const auto bytes = mapped->bytes();
  const std::uint64_t fileSize = bytes.size();
  auto readAt = [&bytes](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
    if (!inside(offset, length, bytes.size())) return false;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), length, out);
    return true;
  };
  std::array<std::uint8_t, 64> header{};
  // The expected bytes are written as two literals because the E would otherwise be read as
  // another hex digit of the \x7f escape.
  if (fileSize < header.size() || !readAt(0, header.data(), header.size()) ||
      !std::equal(header.begin(), header.begin() + 4,
                  "\x7f"
                  "ELF"))
    return std::unexpected(refused + "no ELF header");
  // The field offsets used below hold only for the 64-bit layout, and the reader only for
  // little-endian files.
  if (header[4] != 2 || header[5] != 1)
    return std::unexpected(refused + "not a 64-bit little-endian ELF file");
  const auto type = readLittleEndian<std::uint16_t>(&header[16]);
  const auto machine = readLittleEndian<std::uint16_t>(&header[18]);
  // Type 3 is accepted as well as 2 because position-independent executables are marked as shared
  // objects.
  if (type != 2 && type != 3) return std::unexpected(refused + "not an executable ELF file");
  if (kThisMachine != 0 && machine != kThisMachine)
    return std::unexpected(refused + "built for another machine");
  const auto phoff = readLittleEndian<std::uint64_t>(&header[32]);
  const auto shoff = readLittleEndian<std::uint64_t>(&header[40]);
  const auto phentsize = readLittleEndian<std::uint16_t>(&header[54]);
  const auto phnum = readLittleEndian<std::uint16_t>(&header[56]);
  const auto shentsize = readLittleEndian<std::uint16_t>(&header[58]);
  const auto shnum = readLittleEndian<std::uint16_t>(&header[60]);
  // Each entry must hold at least the 56 bytes read in the loop below. The product is computed in
  // 64 bits, since 65535 * 65535 does not fit in an int.
  if (phnum == 0 || phentsize < 56 || !inside(phoff, std::uint64_t{phnum} * phentsize, fileSize))
    return std::unexpected(refused + "its program headers are missing or cut off");
  // An offset of zero means that the file has no section header table, which is allowed.
  if (shoff != 0 && !inside(shoff, std::uint64_t{shnum} * shentsize, fileSize))
    return std::unexpected(refused + "its section headers are cut off");
  bool loads = false;
  for (std::uint16_t i = 0; i < phnum; ++i) {
    std::array<std::uint8_t, 56> segment{};
    if (!readAt(phoff + std::uint64_t{i} * phentsize, segment.data(), segment.size()))
      return std::unexpected(refused + "its program headers are cut off");
    if (readLittleEndian<std::uint32_t>(&segment[0]) != 1) continue;  // PT_LOAD
    loads = true;
    // Compares the segment's size in the file, not its size in memory, which may be larger because
    // of zero-initialised data.
    if (!inside(readLittleEndian<std::uint64_t>(&segment[8]),
                readLittleEndian<std::uint64_t>(&segment[32]), fileSize))
      return std::unexpected(refused + "a loaded segment is cut off");
  }
  if (!loads) return std::unexpected(refused + "it loads no segment");
  return {};
}

#ifndef _WIN32
// Reads the tar format directly: a 512-byte header, then the member's data padded to whole blocks.
// The first regular file called `name` ends the search. Data is written to `out` as it arrives, so
// after an error `out` may hold part of the member.
std::expected<Blake2bDigest, std::string> extractFromTarGz(const std::filesystem::path& archive,
                                                           std::string_view name,
                                                           const FileDescriptor& out) {
  std::unique_ptr<gzFile_s, decltype(&gzclose)> in(gzopen(archive.c_str(), "rb"), gzclose);
  if (!in) return std::unexpected("failed to open " + archive.string());
  // The lengths passed are at most 64 KiB, so neither cast loses anything. A short read and a read
  // error both give false.
  auto readExactly = [&in](void* buffer, std::size_t length) -> bool {
    return gzread(in.get(), buffer, static_cast<unsigned>(length)) == static_cast<int>(length);
  };
  std::array<char, 512> header{};
  // Ends at an all-zero block or when no full header can be read; the code after the loop tells a
  // decompression error from a missing member.
  while (readExactly(header.data(), header.size())) {
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == 0; })) break;
    // A field that fills its whole width has no terminating NUL, in which case the full width is
    // taken.
    auto field = [&header](std::size_t offset, std::size_t length) {
      std::string_view f(header.data() + offset, length);
      return f.substr(0, f.find('\0'));
    };
    std::string entry(field(345, 155));  // ustar prefix
    if (!entry.empty()) entry += '/';
    entry += field(0, 100);
    std::uint64_t size = 0;
    // The size is octal text: "00000001750" is 1000. Spaces are skipped, and the binary form that
    // some tools use for very large files is refused.
    for (char c : field(124, 12)) {
      if (c == ' ') continue;
      if (c < '0' || c > '7')
        return std::unexpected("the update archive is not a valid tar archive");
      size = size * 8 + static_cast<std::uint64_t>(c - '0');
    }
    const char type = header[156];
    // Archives made from "." name their members "./kestrane", which must match too.
    if (entry.starts_with("./")) entry.erase(0, 2);
    // Both marks stand for a regular file, so a directory or link with the same name is passed
    // over.
    const bool wanted = (type == '0' || type == '\0') && entry == name;
    Blake2bHasher written;
    std::vector<char> buffer(64 * 1024);
    // Rounds up to whole blocks: 1000 becomes 1024, and 0 stays 0. Twelve octal digits stay below
    // 2^36, so the sum cannot overflow.
    std::uint64_t remaining = (size + 511) / 512 * 512;
    std::uint64_t fileRemaining = size;
    // Unwanted members are read through as well, because the next header follows their padding.
    while (remaining > 0) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
      if (!readExactly(buffer.data(), n)) return std::unexpected("the update archive is truncated");
      if (wanted) {
        // Leaves the padding out of the file and the digest: for a size of 1000, 1024 bytes are
        // read and 1000 are written.
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(fileRemaining, n));
        std::span chunk(buffer.data(), take);
        if (auto w = out.writeAll(chunk); !w) return std::unexpected(w.error());
        written.update(chunk);
        fileRemaining -= take;
      }
      remaining -= n;
    }
    if (wanted) return written.finish();
  }
  int gzErr = 0;
  const char* message = gzerror(in.get(), &gzErr);
  if (gzErr != Z_OK && gzErr != Z_STREAM_END) return std::unexpected(std::string(message));
  return std::unexpected("the update archive holds no `" + std::string(name) + "` executable");
}
#endif

}  // namespace kestrane::updater
