/*
 * Connects the platform-neutral update flow to this shell: it fills in how to show a dialog, start
 * a task and restart, then starts the flow with this build's settings.
 */
#include "updater_service.h"

#include <glib.h>

#include "application.h"
#include "dialogs.h"
#include "task_runtime.h"
#include "updater/update_flow.h"

namespace kestrane::gtk {

updater::UpdaterSettings UpdaterService::settings(const Application& app) {
  // The runtime's stop token goes into the settings, so the updater can notice a shutdown.
  return updater::settingsForBuild(
      app.config().updaterEndpoint, app.config().updaterPubkey, app.config().version,
      app.executablePath(), [](const std::string& line) { g_warning("%s", line.c_str()); },
      app.tasks()->stopToken());
}

void UpdaterService::startCheck(Application& app) {
  updater::UpdateFlowPlatform platform;
  platform.showDialog = [](std::string title, std::string text,
                           std::function<void(bool)> onAnswer) {
    showMessageDialog(std::move(title), std::move(text), MessageKind::Info, std::move(onAnswer));
  };
  platform.spawn = [tasks = app.tasks()](std::function<void()> task) {
    tasks->spawn("update", std::move(task));
  };
  // Asked by a dialog's answer, on the main thread.
  platform.restart = [&app] { app.requestRestart(); };
  // The restart hook refers to the application, which must therefore outlive the flow.
  updater::startUpdateCheck(settings(app), std::move(platform));
}

}  // namespace kestrane::gtk
