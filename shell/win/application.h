#pragma once
// The desktop application on Windows: the window `main` with its menu bar and web view, the
// platform services the page calls, deep links from a second start and the update flow.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "command_performer.h"
#include "command_router.h"
#include "context.h"
#include "deep_link.h"
#include "event_registry.h"
#include "notification_icon.h"
#include "task_runtime.h"
#include "ui_thread.h"
#include "webview_host.h"
#include "window_state.h"

namespace kestrane::win {

// What a test build of the application does besides: where it writes each link it receives,
// the file it writes once its window is up, and whether it then stops answering (for the second
// start's timeout).
struct TestHooks {
  std::string linkLog;
  std::string readyFile;
  bool hang = false;
};

class Application : private CommandEffects {
 public:
  // `arguments` are the process's arguments after the program path.
  Application(std::unique_ptr<AppContext> context, std::vector<std::string> arguments);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the application to its end. A second start hands its link to the running instance
  // and returns at once (0 once that instance has it). A start-up failure, after its message
  // has been shown, is the error.
  std::expected<int, std::string> run(const TestHooks& hooks = {});
  bool restartRequested() const { return restart_; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT onMessage(UINT message, WPARAM w, LPARAM l);
  std::expected<void, std::string> createWindow();
  void failStartup(const StartFailure& failure);
  void onMenuCommand(UINT command);
  bool onLink(const std::string& link);
  void dispatch(const std::string& message, std::function<void(const CommandResult&)> reply);
  bool allowNavigation(const std::string& uri, bool userInitiated, bool newWindow);
  // Restores the window if it is minimised and brings it to the front.
  void bringForward();
  void startUpdateCheck();

  // The effects of the page's commands, which the performer sequences.
  void emit(const std::string& event, const nlohmann::json& payload) override;
  std::expected<void, std::string> openExternally(const std::string& target) override;
  std::expected<void, std::string> openWithApplication(const std::string& url,
                                                       const std::string& application) override;
  void revealItem(const std::string& path) override;
  std::optional<std::string> currentDeepLink() const override { return deepLinks_.current(); }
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
  void showDialog(std::string title, std::string text, std::function<void(bool)> onAnswer);

  std::unique_ptr<AppContext> context_;
  std::vector<std::string> arguments_;
  TestHooks hooks_;
  CommandRouter router_;
  CommandPerformer performer_{*this};
  EventRegistry events_;
  std::shared_ptr<UiThread> ui_ = std::make_shared<UiThread>();
  std::shared_ptr<TaskRuntime> tasks_ = std::make_shared<TaskRuntime>(
      [](const std::string& line) { std::fprintf(stderr, "kestrane: %s\n", line.c_str()); });
  std::shared_ptr<const AppRequestHandler> handler_;
  std::unique_ptr<WebViewHost> webView_;
  std::unique_ptr<NotificationIcon> notifications_;  // made on the first notification
  DeepLinks deepLinks_;
  HWND window_ = nullptr;
  std::unique_ptr<WindowState> windowState_;
  std::string startupError_;
  bool restart_ = false;
};

}  // namespace kestrane::win
