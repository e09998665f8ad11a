#pragma once
// Who updates an installation: the updater itself, in place, or the system's package manager.
#include <filesystem>
#include <string_view>

namespace kestrane::updater {

enum class InstallOwner {
  Updater,         // a per-user install: the updater replaces the executable in place
  PackageManager,  // owned by the system's package manager, or in a folder this user cannot write
};

// Where dpkg records the files of each installed package.
inline constexpr std::string_view kPackageDatabase = "/var/lib/dpkg/info";
// The Debian package that installs Kestrane.
inline constexpr std::string_view kDebianPackageName = "kestrane";

// What the update dialog says instead of offering an installation that must fail.
inline constexpr std::string_view kPackageManagerText =
    "This installation is updated by the system's package manager.";

// The executable belongs to the package manager when dpkg lists it among the files of the
// Kestrane package in `packageDatabase`, or when its folder cannot be written.
InstallOwner installOwner(const std::filesystem::path& executable,
                          const std::filesystem::path& packageDatabase);

}  // namespace kestrane::updater
