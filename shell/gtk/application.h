#pragma once
// The desktop application: GtkApplication, the platform services, the window `main` and
// its web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "color_scheme.h"
#include "command_performer.h"
#include "command_router.h"
#include "context.h"
#include "deep_link.h"
#include "event_registry.h"
#include "gobject_ptr.h"
#include "services.h"
#include "task_runtime.h"
#include "window_state.h"

namespace kestrane::gtk {

class Application;
class IpcBridge;
class ServiceForwarder;
class UpdaterService;

using MenuBuilder = std::function<std::expected<GObjectPtr<GMenuModel>, std::string>(Application&)>;
using MenuEventHandler = std::function<void(Application&, std::string_view itemId)>;

class Application : private CommandEffects {
 public:
  // `arguments` are the process's arguments after the program path.
  Application(std::unique_ptr<AppContext> context, std::vector<std::string> arguments);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  void setMenuBuilder(MenuBuilder builder) { menuBuilder_ = std::move(builder); }
  void setMenuEventHandler(MenuEventHandler handler) { menuEventHandler_ = std::move(handler); }

  // Builds the application and runs the event loop. A second start hands its link to the
  // running instance and returns 0 at once. A build failure is the error.
  std::expected<int, std::string> run();

  GtkApplication* gtkApplication() const { return app_.get(); }
  GtkWindow* mainWindow() const { return window_; }
  WebKitWebView* webView() const { return webView_; }
  const AppConfig& config() const { return context_->config; }
  const AppContext& context() const { return *context_; }
  // The path of the executable this process was started from.
  const std::string& executablePath() const { return executablePath_; }

  // Sends an event to the listeners of the page in the window `main`.
  void emit(const std::string& event, const nlohmann::json& payload) override;
  // Forwards a menu event to the handler.
  void menuEvent(std::string_view itemId);
  // Ends the event loop, then starts the executable again with the same arguments.
  void requestRestart();
  bool restartRequested() const { return restart_; }
  void quit();

  // Runs a page's bridge message: the router decides, then this layer performs the typed command
  // and replies once, on the main thread.
  void dispatch(std::string_view message, CommandReply reply);
  EventRegistry& events() { return events_; }
  // The update tasks' runtime; stopped, and briefly waited for, when the event loop ends.
  const std::shared_ptr<TaskRuntime>& tasks() const { return tasks_; }
  UpdaterService& updater() const { return *updater_; }

 private:
  std::expected<void, std::string> build();
  // A second start's link, delivered to the running instance.
  std::expected<void, std::string> handOverLink(const std::string& link);
  void createWindow();
  void onOpen(GFile** files, int count);
  void onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

  // The effects of the page's commands, which the performer sequences.
  std::expected<void, std::string> openExternally(const std::string& target) override;
  std::expected<void, std::string> openWithApplication(const std::string& url,
                                                       const std::string& application) override;
  void revealItem(const std::string& path) override;
  std::optional<std::string> currentDeepLink() const override;
  void askSavePath(const std::string& title, const std::string& fileName,
                   SaveAnswer answer) override;
  std::expected<void, std::string> writeTextFile(const std::string& path,
                                                 const std::string& text) override;
  std::expected<void, std::string> showNotification(const TopicNotification& notification) override;
  void showAlert(const std::string& title, const std::string& text,
                 std::function<void(bool)> answer) override;
  void runLater(std::chrono::milliseconds delay, std::function<void()> task) override;
  void setZoom(double level) override;
  void setWindowTheme(bool dark) override;

  std::unique_ptr<AppContext> context_;
  std::vector<std::string> arguments_;
  std::string executablePath_;
  GObjectPtr<GtkApplication> app_;
  DeepLinks deepLinks_;
  std::unique_ptr<UpdaterService> updater_;
  MenuBuilder menuBuilder_;
  MenuEventHandler menuEventHandler_;
  CommandRouter router_;
  CommandPerformer performer_{*this};
  EventRegistry events_;
  std::shared_ptr<TaskRuntime> tasks_ =
      std::make_shared<TaskRuntime>([](const std::string& line) { g_warning("%s", line.c_str()); });
  std::unique_ptr<ServiceForwarder> forwarder_;
  std::unique_ptr<IpcBridge> bridge_;
  GObjectPtr<WebKitWebContext> webContext_;
  std::unique_ptr<WindowState> windowState_;
  std::unique_ptr<ColorSchemeFollower> colorScheme_;
  GtkWindow* window_ = nullptr;       // owned by GTK
  WebKitWebView* webView_ = nullptr;  // owned by the window
  std::string buildError_;
  bool restart_ = false;
  bool firstPaintAsked_ = false;
};

}  // namespace kestrane::gtk
