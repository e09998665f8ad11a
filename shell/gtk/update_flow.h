#pragma once
// The update flow of the "Check for Updates" menu item, on the task runtime and the dialogs.
#include "updater/updater.h"

namespace kestrane {
struct AppConfig;
}

namespace kestrane::gtk {

class Application;

// The updater settings of this build: endpoint, public key and version come from the
// configuration built into the executable only.
updater::UpdaterSettings updaterSettings(const Application& app);

// Starts the update check task and returns at once.
void startUpdateCheck(Application& app);

}  // namespace kestrane::gtk
