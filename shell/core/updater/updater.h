#pragma once
// The updater service: checks the release endpoint for a newer version of this build, then
// downloads, verifies and installs its package.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "updater/http.h"
#include "updater/install_owner.h"
#include "updater/installer_command.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/temp_dir.h"
#include "updater/version.h"

namespace kestrane::updater {

// The target key of this build: "windows-x86_64" or "linux-x86_64".
std::string_view buildTarget();

struct UpdaterSettings {
  std::string endpoint;  // the manifest's full URL
  std::string pubkey;    // base64 text of the minisign public-key file
  std::string currentVersion;
  std::string target = std::string(buildTarget());
  // What the installation replaces or restarts: the running executable and its arguments.
  std::filesystem::path executable;                   // empty: the running executable
  std::optional<std::vector<std::string>> arguments;  // unset: the running process's
  InstallMode installMode = InstallMode::Passive;
  // dpkg's record of installed files, which tells a packaged install from a per-user one.
  std::filesystem::path packageDatabase = kPackageDatabase;
  std::function<void(const std::string&)> log;  // error log lines
  std::stop_token stop;  // a requested stop cancels a running check or download
  std::uint64_t maxPackageSize = kMaxPackageSize;
};

class Updater {
 public:
  // Fails when the settings cannot make a working updater (no endpoint, a key that does not
  // decode, an unreadable version).
  static std::expected<Updater, std::string> create(UpdaterSettings settings);

  // No update, an update, or an error text.
  std::expected<std::optional<Update>, std::string> check() const;

  // Whether the updater may replace the executable, or only the package manager updates it.
  InstallOwner installOwner() const;

  // A downloaded package whose signature has verified over the file as stored, in its
  // private temporary directory.
  struct VerifiedPackage {
    TempDir directory;
    std::filesystem::path file;
    Blake2bDigest digest;
  };
  std::expected<VerifiedPackage, std::string> downloadAndVerify(
      const Update& update, const ChunkCallback& onChunk, const FinishCallback& onFinish) const;

  // Downloads the package into a new private temporary directory, verifies its signature and
  // installs it. On Windows this ends the process once the installer has been started.
  std::expected<void, std::string> downloadAndInstall(const Update& update,
                                                      const ChunkCallback& onChunk,
                                                      const FinishCallback& onFinish) const;

 private:
  Updater(UpdaterSettings settings, Version current, MinisignPublicKey key)
      : settings_(std::move(settings)), current_(std::move(current)), key_(key) {}
  HttpSettings http() const {
    return {userAgent(settings_.currentVersion), settings_.stop, settings_.maxPackageSize};
  }

  UpdaterSettings settings_;
  Version current_;
  MinisignPublicKey key_;
};

}  // namespace kestrane::updater
