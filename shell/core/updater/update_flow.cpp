/*
 * Carries an update request through background tasks and dialogs: one task checks for a newer
 * version, and an accepted offer starts a second one that downloads and installs it. Each task
 * builds its own Updater from the settings. The closures carry copies of the settings, the update
 * and the platform from step to step, so flows share no Updater. Failures are reported in a
 * dialog, but a stop requested during the check or the download ends the task silently.
 */
#include "updater/update_flow.h"

namespace kestrane::updater {

UpdaterSettings settingsForBuild(std::string endpoint, std::string pubkey, std::string version,
                                 std::filesystem::path executable,
                                 std::function<void(const std::string&)> log,
                                 std::stop_token stop) {
  UpdaterSettings settings;
  settings.endpoint = std::move(endpoint);
  settings.pubkey = std::move(pubkey);
  settings.currentVersion = std::move(version);
  settings.executable = std::move(executable);
  settings.log = std::move(log);
  settings.stop = std::move(stop);
  return settings;
}

void startUpdateCheck(UpdaterSettings settings, UpdateFlowPlatform platform) {
  // Copied out first, because building the task moves from `platform`, and its own `spawn` could
  // no longer be relied on when the call runs.
  auto spawn = platform.spawn;
  spawn([settings = std::move(settings), platform = std::move(platform)] {
    runUpdateCheck(settings, platform);
  });
}

void runUpdateCheck(const UpdaterSettings& settings, const UpdateFlowPlatform& platform) {
  auto updater = Updater::create(settings);
  if (!updater) {
    platform.showDialog("Error", "Failed to get updater handle: " + updater.error(), {});
    return;
  }
  auto checked = updater->check();
  // Tested before the result, so that a cancelled check does not show an error dialog.
  if (settings.stop.stop_requested()) return;
  if (!checked) {
    platform.showDialog("Update Error", "Failed to check for updates: " + checked.error(), {});
    return;
  }
  // The result has two layers: the outer one holds the error, the inner one is empty when there is
  // no newer version.
  if (!*checked) {
    platform.showDialog("No Update Available", "You are on the latest version.", {});
    return;
  }
  // The answer handler holds the update until the dialog closes.
  const Update& update = **checked;
  // This dialog gets an empty answer handler, so no download can follow from it.
  if (updater->installOwner() == InstallOwner::PackageManager) {
    platform.showDialog(
        "Update Available",
        "New version " + update.version + " available! " + std::string(kPackageManagerText), {});
    return;
  }
  // The handler captures copies because showDialog does not wait: this function's references and
  // locals may be gone when the user answers.
  platform.showDialog("Update Available",
                      "New version " + update.version + " available! Download and install?",
                      [settings, update, platform](bool accepted) {
                        if (!accepted) return;
                        platform.spawn([settings, update, platform] {
                          runDownloadAndInstall(settings, update, platform);
                        });
                      });
}

void runDownloadAndInstall(const UpdaterSettings& settings, const Update& update,
                           const UpdateFlowPlatform& platform) {
  auto updater = Updater::create(settings);
  if (!updater) {
    platform.showDialog("Update Error", "Failed to install update: " + updater.error(), {});
    return;
  }
  // Progress is not shown.
  auto installed = updater->downloadAndInstall(update, {}, {});
  if (settings.stop.stop_requested()) return;  // the application is ending: no dialog
  if (!installed) {
    platform.showDialog("Update Error", "Failed to install update: " + installed.error(), {});
    return;
  }
  // Reached only where downloadAndInstall returns after success; on Windows the process ends
  // inside that call. The answer is ignored, so closing the dialog either way restarts.
  platform.showDialog("Update Success", "Update installed. The app will now restart.",
                      [platform](bool) { platform.restart(); });
}

}  // namespace kestrane::updater
