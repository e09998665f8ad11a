/*
 * Decides whether the updater may replace the executable, by searching dpkg's file lists and then
 * testing whether its folder is writable. Windows skips both tests and answers Updater.
 */
#include "updater/install_owner.h"

#include <fstream>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kestrane::updater {

#ifndef _WIN32
namespace {

bool listedByPackage(const std::filesystem::path& executable,
                     const std::filesystem::path& packageDatabase) {
  const std::string name(kDebianPackageName);
  for (const auto& list : {name + ".list", name + ":amd64.list"}) {
    std::ifstream in(packageDatabase / list);
    // Whole lines are compared, so a longer path that merely starts with the executable's does not
    // match. A list that cannot be opened yields no lines.
    for (std::string line; std::getline(in, line);)
      if (line == executable.string()) return true;
  }
  return false;
}

}  // namespace
#endif

InstallOwner installOwner(const std::filesystem::path& executable,
                          const std::filesystem::path& packageDatabase) {
#ifdef _WIN32
  (void)executable;
  (void)packageDatabase;
  return InstallOwner::Updater;
#else
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(executable, ec);
  if (ec) resolved = executable;
  // Both spellings are tried, because dpkg may list a symbolic link or its target.
  if (listedByPackage(resolved, packageDatabase) || listedByPackage(executable, packageDatabase))
    return InstallOwner::PackageManager;
  if (::access(resolved.parent_path().c_str(), W_OK) != 0) return InstallOwner::PackageManager;
  return InstallOwner::Updater;
#endif
}

}  // namespace kestrane::updater
