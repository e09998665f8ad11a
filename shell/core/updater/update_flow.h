#pragma once
// The update flow that "Check for Updates" starts: the check task, the download-and-install
// task and the dialogs that end each of them. The platform supplies dialogs, tasks and restart.
#include <functional>
#include <string>

#include "updater/updater.h"

namespace kestrane::updater {

struct UpdateFlowPlatform {
  // Shows an info dialog without waiting; `onAnswer` gets true for OK, on the thread that
  // shows dialogs (so it hands long work to `spawn`).
  std::function<void(std::string title, std::string text, std::function<void(bool)> onAnswer)>
      showDialog;
  // Runs a task on the task runtime.
  std::function<void(std::function<void()>)> spawn;
  // Ends the process and starts it again; called from a dialog's answer.
  std::function<void()> restart;
};

// The settings every platform gives the updater: the build's release endpoint, key and version,
// the running executable (what an install replaces and starts again), the log, and the task
// runtime's stop.
UpdaterSettings settingsForBuild(std::string endpoint, std::string pubkey, std::string version,
                                 std::filesystem::path executable,
                                 std::function<void(const std::string&)> log, std::stop_token stop);

// "Check for Updates": the check task started on the platform's task runtime.
void startUpdateCheck(UpdaterSettings settings, UpdateFlowPlatform platform);

// The check task. Keeps no state: each call is an independent flow.
void runUpdateCheck(const UpdaterSettings& settings, const UpdateFlowPlatform& platform);

// The download-and-install task for an update that the user accepted.
void runDownloadAndInstall(const UpdaterSettings& settings, const Update& update,
                           const UpdateFlowPlatform& platform);

}  // namespace kestrane::updater
