#pragma once
// The window's WebView2: its environment from WebView2Loader.dll (loaded at run time), the
// shell's origin answered through WebResourceRequested, the page's bridge over
// WebMessageReceived, and navigation kept inside the origin. Every WebView2 call is made on the
// UI thread; the service is asked on the task runtime's threads, which hold no WebView2 object.
#include <windows.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "command_router.h"
#include "request_handler.h"
#include "task_runtime.h"
#include "ui_thread.h"

namespace kestrane::win {

struct StartFailure {
  std::string text;
  bool runtimeMissing = false;
};

// The text shown when no WebView2 runtime is installed.
std::string missingRuntimeText(const std::string& productName);

struct WebViewSettings {
  std::filesystem::path loaderFolder;    // where WebView2Loader.dll lies
  std::filesystem::path userDataFolder;  // the profile: cookies, local storage
  std::string documentScript;            // run at the start of every document of the origin
  std::string entryUrl;
  bool devTools = false;
};

struct WebViewEvents {
  // Creating the web view failed after start() returned, or its browser process ended (run
  // from the UI queue, never inside the runtime's handlers).
  std::function<void(const StartFailure&)> failed;
  // A bridge message from a page of the shell's origin; `reply` answers it once.
  std::function<void(const std::string& text, std::function<void(const CommandResult&)> reply)>
      message;
  // A navigation or a new window that the page asked for: true lets it go ahead.
  std::function<bool(const std::string& uri, bool userInitiated, bool newWindow)> navigation;
};

class WebViewHost {
 public:
  // Loads the loader and asks for the environment; the web view is created when it is ready.
  static std::expected<std::unique_ptr<WebViewHost>, StartFailure> start(
      HWND window, WebViewSettings settings, std::shared_ptr<const AppRequestHandler> handler,
      std::shared_ptr<UiThread> ui, std::shared_ptr<TaskRuntime> tasks, WebViewEvents events);
  ~WebViewHost();

  // Fits the web view to the window's client area.
  void resize();
  void focus();
  // The page's zoom level (1 is 100%).
  void setZoom(double level);
  // The URL of the document shown, or empty.
  std::string currentUri() const;
  void executeScript(const std::string& script);

  struct State;

 private:
  WebViewHost() = default;
  std::shared_ptr<State> state_;
};

}  // namespace kestrane::win
