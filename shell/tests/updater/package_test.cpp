/*
 * Checks what happens to an update package once its signature has been verified: its kind is
 * recognised, and it is prepared as a Windows installer or installed over a Linux executable. The
 * digest taken at verification travels with the path, so that a file changed on disk in the
 * meantime is refused. On failure the old executable must stay as it was, and no partial files may
 * remain. The tests count directory entries to prove this. They rely on POSIX calls for
 * permissions and for a child process.
 */
#include "updater/package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "release_server.h"
#include "updater/linux_install.h"

using namespace kestrane::updater;
using namespace kestrane::updater::testing;

namespace {

PackageKind kindOf(const std::string& head) {
  return packageKind({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()});
}

// Stands for the digest taken at verification; passing other data than the package's simulates a
// change on disk.
Blake2bDigest digestOf(const std::string& data) {
  Blake2bHasher hasher;
  hasher.update(std::span(data.data(), data.size()));
  return hasher.finish();
}

}  // namespace

TEST(PackageTest, KindByFirstBytes) {
  // The eight-byte MSI signature must be complete, as its first four bytes alone give `Unknown`.
  // Of the ZIP record marks, `PK\x01\x02` belongs to the central directory, which does not begin
  // an archive. Input shorter than a mark, or empty, must not be read past its end.
  const std::pair<std::string, PackageKind> cases[] = {
      {"MZ\x90\x00", PackageKind::Nsis},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), PackageKind::Msi},
      {std::string("\xD0\xCF\x11\xE0", 4), PackageKind::Unknown},
      {std::string("PK\x03\x04", 4), PackageKind::Zip},
      {std::string("PK\x05\x06", 4), PackageKind::Zip},
      {std::string("PK\x07\x08", 4), PackageKind::Zip},
      {std::string("PK\x01\x02", 4), PackageKind::Unknown},
      {kElf + "\x02", PackageKind::Elf},
      {"\x1f\x8b\x08", PackageKind::TarGz},
      {"#!/bin/sh", PackageKind::Unknown},
      {"M", PackageKind::Unknown},
      {"", PackageKind::Unknown},
  };
  for (const auto& [head, kind] : cases) EXPECT_EQ(kindOf(head), kind) << head;
}

TEST(PackageTest, WindowsInstallerFromPackageOrZip) {
  ScratchDir dir;
  struct Case {
    std::string package;
    PackageKind kind;
    std::string name;  // empty: an error
  };
  const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi";
  // A bare installer gets a fixed name, while one from a ZIP keeps its own file name without the
  // directories. Readme files and directory entries are passed over in the search.
  const Case cases[] = {
      {"MZnsis", PackageKind::Nsis, "installer.exe"},
      {msi, PackageKind::Msi, "installer.msi"},
      {zipArchive(
           {{"readme.txt", "r"}, {"dir/", ""}, {"sub/Kestrane_0.0.33_x64-setup.exe", "MZin"}}),
       PackageKind::Nsis, "Kestrane_0.0.33_x64-setup.exe"},
      {zipArchive({{"Kestrane.msi", msi}, {"other.exe", "MZ"}}), PackageKind::Msi, "Kestrane.msi"},
      // Only the entry's file name is used: nothing is written outside the directory.
      {zipArchive({{"../../escape.exe", "MZ"}}), PackageKind::Nsis, "escape.exe"},
      {zipArchive({{"readme.txt", "no installer"}}), PackageKind::Unknown, ""},
      {"plain text", PackageKind::Unknown, ""},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each case gets its own directory, named `0`, `1` and so on, so leftovers of one cannot hide
    // in the count of another.
    auto work = dir.path / std::to_string(i++);
    std::filesystem::create_directory(work);
    writeFile(dir.path / "package", c.package);
    auto installer = prepareWindowsInstaller(dir.path / "package", digestOf(c.package), work);
    if (c.name.empty()) {
      ASSERT_FALSE(installer) << i;
      // A refused package must leave the work directory empty.
      EXPECT_TRUE(std::filesystem::is_empty(work));
      continue;
    }
    ASSERT_TRUE(installer) << i << ": " << installer.error();
    EXPECT_EQ(installer->kind, c.kind);
    EXPECT_EQ(installer->file, work / c.name);
    // The installer is the sole entry written: the archive's other members are not unpacked.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work), {}), 1);
  }
  writeFile(dir.path / "package", "plain text");
  EXPECT_EQ(prepareWindowsInstaller(dir.path / "package", digestOf("plain text"), dir.path).error(),
            "Invalid updater binary format");
  // The copy that would be started must hold the verified bytes.
  auto work = dir.path / "changed";
  std::filesystem::create_directory(work);
  writeFile(dir.path / "package", "MZchanged");
  // The file holds `MZchanged`, but the digest is that of `MZnsis`, so the kind is accepted and
  // the content is not.
  EXPECT_EQ(prepareWindowsInstaller(dir.path / "package", digestOf("MZnsis"), work).error(),
            "the installer differs from the verified update package");
  // The copy that failed the comparison has been removed again.
  EXPECT_TRUE(std::filesystem::is_empty(work));
}

TEST(LinuxInstallTest, ReplacesExecutableKeepingPermissions) {
  ScratchDir dir;
  const std::string newExe = kElf + "new version";
  struct Case {
    const char* name;
    std::string package;
  };
  // The new executable comes bare or as the `kestrane` member of an archive, where a leading `./`
  // in the member's name is allowed.
  const Case cases[] = {
      {"executable", newExe},
      {"tar.gz", tarGz({{"README", "r"}, {"kestrane", newExe}})},
      {"tar.gz with ./", tarGz({{"./", ""}, {"./kestrane", newExe}})},
  };
  for (const auto& c : cases) {
    auto exe = dir.path / "kestrane";
    // The old file gets mode 0751, an unusual value that a newly created file would hardly have by
    // chance. The mode must therefore have been carried over from the old file.
    writeFile(exe, "old");
    ::chmod(exe.c_str(), 0751);
    writeFile(dir.path / "package", c.package);
    auto installed = installLinuxPackage(dir.path / "package", digestOf(c.package), exe);
    ASSERT_TRUE(installed) << c.name << ": " << installed.error();
    EXPECT_EQ(readFile(exe), newExe) << c.name;
    struct stat st {};
    ::stat(exe.c_str(), &st);
    // The mask removes the file type and keeps the permission bits together with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0751u) << c.name;
    // Nothing staged is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2) << c.name;
  }
}

TEST(LinuxInstallTest, FailuresLeaveTheExecutableUntouched) {
  ScratchDir dir;
  auto exe = dir.path / "kestrane";
  struct Case {
    const char* name;
    std::string package;
    const char* error;
    std::string verified = {};  // what was verified, when not `package`
  };
  // The cases go from the outside in: the package's kind, the archive, the ELF file, then the
  // digest. A 64-bit ELF header takes 64 bytes and one program header 56, so the file cut to 100
  // bytes ends inside the program header, before byte 120. A script inside an archive is refused
  // even though its digest matches.
  const Case cases[] = {
      {"unknown kind", "MZ windows", "Invalid updater binary format"},
      {"archive without kestrane", tarGz({{"other", kElf}}),
       "the update archive holds no `kestrane`"},
      {"truncated archive", tarGz({{"kestrane", kElf + std::string(5000, 'x')}}).substr(0, 60), ""},
      {"signed shell script in an archive", tarGz({{"kestrane", "#!/bin/sh\nrm -rf ~\n"}}),
       "the update package is not a complete executable: no ELF header"},
      {"truncated executable", kElf.substr(0, 100),
       "the update package is not a complete executable: its program headers are missing or cut "
       "off"},
      {"executable cut inside a segment",
       [] {
         auto elf = kElf;
         // Offset 64 is the first program header, and 32 bytes into it lies the segment's size in
         // the file.
         elf[64 + 32] = 127;  // the segment claims more bytes than the file holds
         return elf;
       }(),
       "the update package is not a complete executable: a loaded segment is cut off"},
      {"another machine's executable",
       [] {
         auto elf = kElf + "x";
         // Bytes 18 and 19 of the ELF header name the machine, low byte first in this file.
         elf[18] = 40;  // ARM
         return elf;
       }(),
       "the update package is not a complete executable: built for another machine"},
      {"executable that is not the verified one", kElf + "changed",
       "the new executable differs from the verified update package", kElf + "verified"},
      {"archive that is not the verified one", tarGz({{"kestrane", kElf}}),
       "the update package changed on disk after it was verified", "verified"},
  };
  for (const auto& c : cases) {
    writeFile(exe, "old");
    writeFile(dir.path / "package", c.package);
    // A case without its own `verified` text is checked against its real digest, so it must fail
    // for some other reason than a changed file.
    auto verified = digestOf(c.verified.empty() ? c.package : c.verified);
    auto installed = installLinuxPackage(dir.path / "package", verified, exe);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_TRUE(installed.error().starts_with(c.error)) << c.name << ": " << installed.error();
    EXPECT_EQ(readFile(exe), "old") << c.name;
    // The two entries are the executable and the package, so no staged copy was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2) << c.name;
  }
}

// An install owned by another user (the system's package manager): the directory is not
// writable, the error says so and nothing changes. Run as an unprivileged user when root.
TEST(LinuxInstallTest, UnwritableDirectoryIsReported) {
  ScratchDir dir;
  ::chmod(dir.path.c_str(), 0555);
  auto exe = dir.path / "kestrane";
  // The package lies outside the scratch directory, which leaves the executable as the sole entry
  // there. The process id keeps parallel runs apart.
  auto package =
      std::filesystem::temp_directory_path() / ("kestrane-package-" + std::to_string(::getpid()));
  ::chmod(dir.path.c_str(), 0755);
  writeFile(exe, "old");
  // The package is made readable for everyone, because the child may run as another user. The
  // directory is closed again only after both files are in place.
  writeFile(package, kElf + "new");
  ::chmod(package.c_str(), 0644);
  ::chmod(dir.path.c_str(), 0555);

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // Privileges are given up in a child process, since the parent could not take them back and
  // still needs them for cleaning up.
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // Root ignores the permission bits, so the test would prove nothing as root. The group has to
    // change first: after `setuid` the right to do so is gone. Status 2 marks a failure to switch.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    // The child shares no memory with the parent, so it sends the error text through the pipe. Its
    // exit status is turned round: 0 means that the installation failed, as it should, and 1 that
    // it succeeded.
    auto installed = installLinuxPackage(package, digestOf(kElf + "new"), exe);
    std::string text = installed ? "" : installed.error();
    (void)!::write(pipeFds[1], text.data(), text.size());
    ::_exit(installed ? 1 : 0);
  }
  ::close(pipeFds[1]);
  std::string error;
  char buffer[512];
  // Reading ends when no write end is open any more, which is why the parent closed its own copy
  // first. It also comes before `waitpid`, so a child with a long text cannot block on a full
  // pipe.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(dir.path.c_str(), 0755);
  // The package is outside the scratch directory and has to be removed separately. The directory
  // was made writable again just above, so that its contents can be deleted.
  std::filesystem::remove(package);
  // A child ended by a signal has no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "installation did not fail";
  EXPECT_NE(error.find("is not writable"), std::string::npos) << error;
  EXPECT_EQ(readFile(exe), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}
