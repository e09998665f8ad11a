#pragma once
// The updater service: obtained natively by the "Check for Updates" menu item, it runs the update
// flow on the task runtime and the dialogs. The page gets nothing from it.
#include "updater/updater.h"

namespace kestrane::gtk {

class Application;

class UpdaterService {
 public:
  // The updater settings of this build: endpoint, public key and version come from the
  // configuration built into the executable only.
  static updater::UpdaterSettings settings(const Application& app);

  // Starts the update check task and returns at once.
  void startCheck(Application& app);
};

}  // namespace kestrane::gtk
