/*
 * Validates the updater's settings, fetches and resolves the release manifest, and downloads,
 * verifies and installs a package. Objects are built through `create`, so the other methods can
 * rely on a decoded key, a parsed current version and a filled-in executable and argument list.
 * The caller hands the update found by `check` back to `downloadAndInstall`, which runs
 * `downloadAndVerify` before anything installed is touched. The last step differs by platform:
 * Windows starts an installer and exits the process, while Linux installs in place and returns the
 * result.
 */
#include "updater/updater.h"

#include <cstdlib>
#include <vector>

#include "updater/linux_install.h"
#include "updater/package.h"
#include "updater/running_process.h"
#include "updater/temp_dir.h"
#include "updater/windows_launch.h"

namespace kestrane::updater {

// Fixed at compile time. It is also the default of UpdaterSettings::target, which `check` uses to
// resolve the manifest.
std::string_view buildTarget() {
#ifdef _WIN32
  return "windows-x86_64";
#else
  return "linux-x86_64";
#endif
}

std::expected<Updater, std::string> Updater::create(UpdaterSettings settings) {
  if (settings.endpoint.empty()) return std::unexpected("no updater endpoint is configured");
  if (!settings.endpoint.starts_with("https://") && !settings.endpoint.starts_with("http://"))
    return std::unexpected("the updater endpoint `" + settings.endpoint +
                           "` is not an http(s) URL");
  if (settings.pubkey.empty()) return std::unexpected("no updater public key is configured");
  auto key = decodePublicKey(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  auto current = parseVersion(settings.currentVersion);
  if (!current) return std::unexpected("invalid current version: " + current.error());
  if (settings.executable.empty()) {
    auto executable = runningExecutable();
    if (!executable) return std::unexpected(executable.error());
    settings.executable = std::move(*executable);
  }
  // An unset value takes the process's own arguments, while an empty list set by the caller is
  // kept. downloadAndInstall dereferences this optional without a test and depends on this line.
  if (!settings.arguments) settings.arguments = runningArguments();
  return Updater(std::move(settings), std::move(*current), *key);
}

std::expected<std::optional<Update>, std::string> Updater::check() const {
  auto response = fetchManifest(settings_.endpoint, http());
  std::optional<std::string> lastError;
  if (!response) {
    lastError = response.error();
  } else if (response->status >= 200 && response->status <= 299) {
    // Must come before parsing: a 204 answer means no update and carries no body, which would
    // otherwise be reported as a bad manifest.
    if (response->status == 204) return std::optional<Update>{};
    auto manifest = parseManifestText(response->body);
    if (!manifest) return std::unexpected(manifest.error());
    return resolveUpdate(*manifest, current_, settings_.target);
  } else {
    // Reached when a response came but its status lies outside 200 to 299, such as 404. lastError
    // is still unset then, so the caller gets the general text below, while a failed request
    // returns its own error.
    if (settings_.log)
      settings_.log("update endpoint did not respond with a successful status code");
  }
  return std::unexpected(
      lastError.value_or("Could not fetch a valid release JSON from the remote"));
}

InstallOwner Updater::installOwner() const {
  // The qualified name selects the namespace's function; unqualified, it would find this member,
  // which takes no arguments.
  return updater::installOwner(settings_.executable, settings_.packageDatabase);
}

std::expected<Updater::VerifiedPackage, std::string> Updater::downloadAndVerify(
    const Update& update, const ChunkCallback& onChunk, const FinishCallback& onFinish) const {
  // A signature that cannot be this key's fails before a byte is downloaded.
  auto signature = decodeSignature(update.signature);
  if (!signature) return std::unexpected(signature.error());
  if (signature->keyId != key_.keyId)
    return std::unexpected(std::string(kSignatureVerificationFailed));
  // The trusted comment, which the global signature covers, names the release's version: an
  // older signed release offered as a new one is refused (the full check below authenticates
  // the comment).
  auto signedVersion = signedReleaseVersion(signature->trustedComment);
  // Stays false when the comment names no version or when either text does not parse, so those
  // cases are refused too. Parsed versions are compared rather than texts, which lets "v1.2.0"
  // match "1.2.0".
  bool sameVersion = false;
  if (signedVersion) {
    auto signedAs = parseVersion(*signedVersion);
    auto offered = parseVersion(update.version);
    sameVersion = signedAs && offered && *signedAs == *offered;
  }
  if (!sameVersion)
    return std::unexpected("The package is signed as version " + signedVersion.value_or("(none)") +
                           ", not the offered version " + update.version);

  // The directory is owned by this local until the end, so an early return below also removes what
  // was downloaded.
  auto dir = TempDir::create();
  if (!dir) return std::unexpected(dir.error());
  auto package = dir->path() / "package";
  auto downloaded = downloadToFile(update.url, http(), package, onChunk, onFinish);
  if (!downloaded) return std::unexpected(downloaded.error());
  // The file as stored is what gets installed, so the signature is checked against it, read
  // back from disk, rather than against the bytes as they arrived.
  auto stored = digestOfFile(package);
  if (!stored) return std::unexpected(stored.error());
  if (auto verified = verifySignatureOfFile(key_, *signature, package, *stored); !verified)
    return std::unexpected(verified.error());
  // The directory must travel with the path, since destroying it deletes the package. The digest
  // goes along so that the install step can compare its own copy with the bytes that were
  // verified.
  return VerifiedPackage{std::move(*dir), std::move(package), *stored};
}

std::expected<void, std::string> Updater::downloadAndInstall(const Update& update,
                                                             const ChunkCallback& onChunk,
                                                             const FinishCallback& onFinish) const {
  // Repeats the question the check task asks, so that a caller who did not ask is refused before
  // the download starts.
  if (installOwner() == InstallOwner::PackageManager)
    return std::unexpected(std::string(kPackageManagerText));
  auto verified = downloadAndVerify(update, onChunk, onFinish);
  if (!verified) return std::unexpected(verified.error());
  const auto& package = verified->file;

#ifdef _WIN32
  // The installer is checked again as the file that will be started.
  auto installer = prepareWindowsInstaller(package, verified->digest, verified->directory.path());
  if (!installer) return std::unexpected(installer.error());
  // The variable may be unset, and a std::string must not be built from a null pointer, so that
  // case is passed on as nullopt.
  const char* systemRoot = std::getenv("SYSTEMROOT");
  auto command =
      installer->kind == PackageKind::Nsis
          ? nsisCommand(installer->file, settings_.installMode, *settings_.arguments)
          : msiexecCommand(installer->file, settings_.installMode, *settings_.arguments,
                           systemRoot ? std::optional<std::string>(systemRoot) : std::nullopt);
  // When the launch fails, the process goes on and the temporary directory is removed with
  // `verified` on return.
  if (auto launched = launchInstaller(command); !launched) return launched;
  // std::exit runs no destructors here, so the installer's directory outlives the process.
  std::exit(0);
#else
  return installLinuxPackage(package, verified->digest, settings_.executable);
#endif
}

}  // namespace kestrane::updater
