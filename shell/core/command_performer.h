#pragma once
// Performing the page's typed commands, alike on every platform: each command replies once, one
// save dialog and one alert are open at a time, a chosen file is written once its dialog has
// answered, notifications reach the desktop at the throttle's pace. The platform supplies only
// the effects.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "command_router.h"
#include "notification_throttle.h"
#include "topic_notification.h"

namespace kestrane {

using CommandReply = std::function<void(CommandResult)>;

// What one platform does; every call comes on its UI thread, and so must every answer.
class CommandEffects {
 public:
  using SaveAnswer = std::function<void(std::expected<std::optional<std::string>, std::string>)>;

  virtual ~CommandEffects() = default;
  // Sends an event to the listeners of the page in the window `main`.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
  virtual std::expected<void, std::string> openExternally(const std::string& target) = 0;
  virtual std::expected<void, std::string> openWithApplication(const std::string& url,
                                                               const std::string& application) = 0;
  // Shows the folder of `path` when the path exists; a failure is only logged.
  virtual void revealItem(const std::string& path) = 0;
  virtual std::optional<std::string> currentDeepLink() const = 0;
  // The save dialog, proposing `fileName`; later the chosen path, nothing when the user
  // cancelled, or why the dialog failed.
  virtual void askSavePath(const std::string& title, const std::string& fileName,
                           SaveAnswer answer) = 0;
  virtual std::expected<void, std::string> writeTextFile(const std::string& path,
                                                         const std::string& text) = 0;
  virtual std::expected<void, std::string> showNotification(
      const TopicNotification& notification) = 0;
  // A message dialog; later whether it was accepted.
  virtual void showAlert(const std::string& title, const std::string& text,
                         std::function<void(bool)> answer) = 0;
  // The web view's zoom level (1 is 100%), already checked.
  virtual void setZoom(double level) = 0;
  // The window's frame in the page's dark theme, or not.
  virtual void setWindowTheme(bool dark) = 0;
  // Runs `task` on the UI thread once `delay` has passed.
  virtual void runLater(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

class CommandPerformer {
 public:
  using Clock = NotificationThrottle::Clock;

  explicit CommandPerformer(CommandEffects& effects,
                            std::function<Clock::time_point()> now = &Clock::now)
      : effects_(effects), now_(std::move(now)) {}
  CommandPerformer(const CommandPerformer&) = delete;
  CommandPerformer& operator=(const CommandPerformer&) = delete;

  void perform(BridgeCommand command, CommandReply reply);

 private:
  // Has the summary of the folded notifications shown when it is due, unless that is arranged.
  void scheduleSummary();

  CommandEffects& effects_;
  std::function<Clock::time_point()> now_;
  bool saveOpen_ = false;
  bool alertOpen_ = false;
  NotificationThrottle notifications_;
  bool summaryScheduled_ = false;
  // A timer that outlives the performer finds this gone.
  std::shared_ptr<CommandPerformer*> self_ = std::make_shared<CommandPerformer*>(this);
};

}  // namespace kestrane
