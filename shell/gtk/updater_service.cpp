#include "updater_service.h"

#include <glib.h>

#include "application.h"
#include "dialogs.h"
#include "task_runtime.h"
#include "updater/update_flow.h"

namespace kestrane::gtk {

updater::UpdaterSettings UpdaterService::settings(const Application& app) {
  updater::UpdaterSettings settings;
  settings.endpoint = app.config().updaterEndpoint;
  settings.pubkey = app.config().updaterPubkey;
  settings.currentVersion = app.config().version;
  settings.executable = app.executablePath();
  settings.log = [](const std::string& line) { g_warning("%s", line.c_str()); };
  settings.stop = app.tasks()->stopToken();
  return settings;
}

void UpdaterService::startCheck(Application& app) {
  updater::UpdateFlowPlatform platform;
  platform.showDialog = [](std::string title, std::string text,
                           std::function<void(bool)> onAnswer) {
    showMessageDialog(std::move(title), std::move(text), MessageKind::Info, std::move(onAnswer));
  };
  platform.spawn = [tasks = app.tasks()](std::function<void()> task) {
    tasks->spawn("update-install", std::move(task));
  };
  // Asked by a dialog's answer, on the main thread.
  platform.restart = [&app] { app.requestRestart(); };
  app.tasks()->spawn("update-check", [settings = settings(app), platform] {
    updater::runUpdateCheck(settings, platform);
  });
}

}  // namespace kestrane::gtk
