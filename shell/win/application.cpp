#include "application.h"

#include <dwmapi.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "deep_link.h"
#include "menu.h"
#include "navigation.h"
#include "shell_actions.h"
#include "single_instance.h"
#include "system.h"
#include "updater/running_process.h"
#include "updater/update_flow.h"
#include "win_scripts.h"
#include "win_text.h"

namespace kestrane::win {

namespace {

// How long a second start waits for the running instance to take its link.
constexpr std::chrono::seconds kHandOverTimeout{10};

void logLine(const std::string& line) { std::fprintf(stderr, "kestrane: %s\n", line.c_str()); }

std::filesystem::path knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = path;
  if (path) CoTaskMemFree(path);
  return out;
}

// The folders the application writes to: the temporary folder and the user's downloads.
std::vector<std::string> revealFolders() {
  std::vector<std::string> folders;
  wchar_t temp[MAX_PATH + 1];
  if (DWORD n = GetTempPathW(MAX_PATH + 1, temp); n > 0 && n <= MAX_PATH)
    folders.push_back(utf8FromWide(std::wstring(temp, n)));
  if (auto downloads = knownFolder(FOLDERID_Downloads); !downloads.empty())
    folders.push_back(utf8FromWide(downloads.wstring()));
  return folders;
}

// Shows the folder of `path` when the path exists; a failure is logged.
void revealInFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::path item(wideFromUtf8(path));
  if (!std::filesystem::exists(item, ec)) return;
  if (auto opened = openInSystem(utf8FromWide(item.parent_path().wstring())); !opened)
    logLine("reveal_item_in_dir: " + opened.error());
}

// Sends a key chord to the focused web view as if typed, so that the page's own key handlers
// see it first and the web view's default follows.
void sendKeyChord(std::string_view shortcut) {
  // "Ctrl+X": the shortcuts of the menu model are Ctrl with one letter or digit.
  if (!shortcut.starts_with("Ctrl+") || shortcut.size() != 6) return;
  WORD key = static_cast<WORD>(shortcut.back());
  INPUT inputs[4] = {};
  for (auto& input : inputs) input.type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = VK_CONTROL;
  inputs[1].ki.wVk = key;
  inputs[2].ki.wVk = key;
  inputs[2].ki.dwFlags = KEYEVENTF_KEYUP;
  inputs[3].ki.wVk = VK_CONTROL;
  inputs[3].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(4, inputs, sizeof(INPUT));
}

}  // namespace

Application::Application(std::unique_ptr<AppContext> context, std::vector<std::string> arguments)
    : context_(std::move(context)),
      arguments_(std::move(arguments)),
      router_(context_->permissions, context_->config, revealFolders()),
      handler_(std::make_shared<AppRequestHandler>(context_->assets,
                                                   effectiveServiceUrl(context_->config))),
      deepLinks_(arguments_, context_->config.deepLinkScheme) {}

Application::~Application() {
  tasks_->stop();
  notifications_.reset();
  webView_.reset();
  if (window_) DestroyWindow(window_);
}

std::expected<int, std::string> Application::run(const TestHooks& hooks) {
  hooks_ = hooks;
  const AppConfig& config = context_->config;
  std::vector<std::string> schemes{config.deepLinkScheme};
  std::optional<std::string> link = deepLinkFromArguments(arguments_, schemes);

  SingleInstance instance(config.identifier);
  if (!instance.first()) {
    // A second start: its link (or only the request to come forward) goes to the first.
    if (auto handed =
            handOverToRunningInstance(config.identifier, link.value_or(""), kHandOverTimeout);
        !handed) {
      logLine("the running instance did not take the link: " + handed.error());
      return 1;
    }
    return 0;
  }

  if (auto executable = updater::runningExecutable()) {
    if (auto registered = registerUrlSchemeIfMissing(config.deepLinkScheme, *executable);
        !registered)
      logLine(registered.error());
  }

  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (auto created = createWindow(); !created) {
    failStartup({created.error(), false});
    return std::unexpected(startupError_);
  }
  // The deep-link start check: the start's own link is the current one; the event reaches no
  // page, since none exists yet.
  deepLinks_.start();

  if (!hooks_.readyFile.empty()) std::ofstream(hooks_.readyFile) << "window\n";
  if (hooks_.hang) {
    logLine("test build: not answering for 60 s");
    Sleep(60000);
  }

  WebViewSettings settings;
  settings.loaderFolder = executableFolder();
  settings.userDataFolder = knownFolder(FOLDERID_LocalAppData) / config.identifier;
  settings.documentScript = pageScript(std::string(kBridgeTransportScript) + "\n" + kBridgeScript);
  settings.entryUrl = std::string(kAppOrigin) + config.window.url;
  settings.devTools = std::getenv("KESTRANE_DEVTOOLS") != nullptr;
  WebViewEvents events;
  events.failed = [this](const StartFailure& failure) { failStartup(failure); };
  events.message = [this](const std::string& text,
                          std::function<void(const CommandResult&)> reply) {
    dispatch(text, std::move(reply));
  };
  events.navigation = [this](const std::string& uri, bool user, bool newWindow) {
    return allowNavigation(uri, user, newWindow);
  };
  logLine("asking WebView2Loader.dll for the web view's environment");
  auto host =
      WebViewHost::start(window_, std::move(settings), handler_, ui_, tasks_, std::move(events));
  if (!host) {
    failStartup(host.error());
  } else {
    webView_ = std::move(*host);
  }

  MSG message;
  int status = 0;
  while (startupError_.empty()) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      status = static_cast<int>(message.wParam);
      break;
    }
    if (got == -1) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // A running check or download is cancelled; its temporary folder goes with it.
  tasks_->stop();
  webView_.reset();
  // Tasks never run may hold the web view's objects: gone before COM is.
  ui_->discard();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!startupError_.empty()) return std::unexpected(startupError_);
  return status;
}

std::expected<void, std::string> Application::createWindow() {
  const AppConfig& config = context_->config;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  std::wstring windowClass = mainWindowClass(config.identifier);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.lpszClassName = windowClass.c_str();
  if (!RegisterClassExW(&wc)) return std::unexpected("failed to register the window class");

  auto menu = buildMenuBar();
  if (!menu) return std::unexpected(menu.error());
  // The web view gets the window's whole inner size; the menu bar sits outside it.
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  RECT size{0, 0, MulDiv(config.window.width, dpi, 96), MulDiv(config.window.height, dpi, 96)};
  AdjustWindowRectEx(&size, WS_OVERLAPPEDWINDOW, TRUE, 0);
  // The size and place the user gave the window last time, fitted to this run's monitors.
  windowState_ = std::make_unique<WindowState>(L"Software\\" + wideFromUtf8(config.identifier));
  WindowPlacement placed =
      windowState_->place(size.right - size.left, size.bottom - size.top, monitorWorkAreas());
  windowState_->start(placed);
  window_ =
      CreateWindowExW(0, windowClass.c_str(), wideFromUtf8(config.window.title).c_str(),
                      WS_OVERLAPPEDWINDOW, placed.position ? placed.position->x : CW_USEDEFAULT,
                      placed.position ? placed.position->y : CW_USEDEFAULT, placed.width,
                      placed.height, nullptr, *menu, instance, this);
  if (!window_) {
    DestroyMenu(*menu);
    return std::unexpected("failed to create the window");
  }
  ui_->attach(window_);
  ShowWindow(window_, placed.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  UpdateWindow(window_);
  SetForegroundWindow(window_);
  return {};
}

LRESULT CALLBACK Application::windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Application*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, w, l);
  try {
    if (message == WM_NCCREATE) self->window_ = window;
    return self->onMessage(message, w, l);
  } catch (const std::exception& e) {
    // No exception unwinds through the system's code.
    logLine(std::string("window message failed: ") + e.what());
    return 0;
  } catch (...) {
    logLine("window message failed");
    return 0;
  }
}

LRESULT Application::onMessage(UINT message, WPARAM w, LPARAM l) {
  if (notifications_ && notifications_->onMessage(message, w, l)) return 0;
  if (windowState_) windowState_->follow(window_, message);
  switch (message) {
    case kRunQueuedTasks:
      ui_->runQueued();
      return 0;
    case WM_SIZE:
      if (webView_) webView_->resize();
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: the size Windows suggests keeps it as large there.
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      if (webView_) webView_->focus();
      return 0;
    case WM_COMMAND:
      if (HIWORD(w) == 0) onMenuCommand(LOWORD(w));
      return 0;
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
      if (!data || data->dwData != kLinkCopyData) return FALSE;
      if (data->cbData == 0) {
        // A second start without a link: this window comes forward.
        bringForward();
        return TRUE;
      }
      return onLink(linkFromCopyData(*data)) ? TRUE : FALSE;
    }
    case WM_DESTROY:
      if (windowState_)
        if (auto kept = windowState_->write(windowState_->current()); !kept) logLine(kept.error());
      // The web view's controller is closed while its parent window still exists.
      webView_.reset();
      // The notification area's icon goes with the window that it reports to.
      notifications_.reset();
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window_, message, w, l);
}

void Application::failStartup(const StartFailure& failure) {
  const AppConfig& config = context_->config;
  std::string text = failure.runtimeMissing
                         ? missingRuntimeText(config.productName)
                         : config.productName + " could not start: " + failure.text;
  logLine(failure.text);
  showMessageBox(config.productName, text, MB_ICONERROR);
  startupError_ = failure.runtimeMissing ? "the WebView2 runtime is not installed" : failure.text;
  if (window_) DestroyWindow(window_);
  PostQuitMessage(101);
}

void Application::onMenuCommand(UINT command) {
  const MenuItemSpec* item = menuItemForCommand(command);
  if (!item) return;
  MenuActivation activation = menuActivation(*item);
  if (activation.quit) {
    DestroyWindow(window_);
  } else if (!activation.keyChord.empty() && webView_) {
    webView_->focus();
    sendKeyChord(windowsShortcutText(activation.keyChord));
  }
  if (activation.checkForUpdates) startUpdateCheck();
  if (activation.zoom) emit(std::string(kZoomEvent), std::string(*activation.zoom));
}

void Application::setZoom(double level) {
  if (webView_) webView_->setZoom(level);
}

void Application::setWindowTheme(bool dark) {
  // The title bar in the page's theme (Windows 10 20H1 and later); older systems ignore it.
  constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
  BOOL value = dark ? TRUE : FALSE;
  if (window_) DwmSetWindowAttribute(window_, kUseImmersiveDarkMode, &value, sizeof value);
}

bool Application::onLink(const std::string& link) {
  if (!deepLinks_.received(link)) return false;
  if (!hooks_.linkLog.empty()) std::ofstream(hooks_.linkLog, std::ios::app) << link << "\n";
  emit(kDeepLinkEvent, nlohmann::json::array({link}));
  bringForward();
  return true;
}

void Application::bringForward() {
  if (!window_) return;
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  SetForegroundWindow(window_);
}

namespace {

// The tasks of runLater by their thread timer's id.
std::map<UINT_PTR, std::function<void()>>& timerTasks() {
  static std::map<UINT_PTR, std::function<void()>> tasks;
  return tasks;
}

}  // namespace

void Application::runLater(std::chrono::milliseconds delay, std::function<void()> task) {
  // A thread timer: the message loop of this (the UI) thread calls it.
  const auto ms = std::clamp<long long>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  UINT_PTR id = SetTimer(
      nullptr, 0, static_cast<UINT>(ms), +[](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        auto found = timerTasks().find(id);
        if (found == timerTasks().end()) return;
        auto run = std::move(found->second);
        timerTasks().erase(found);
        try {
          run();
        } catch (const std::exception& e) {
          logLine(std::string("a timer failed: ") + e.what());
        } catch (...) {
          logLine("a timer failed");
        }
      });
  if (id != 0) timerTasks()[id] = std::move(task);
}

std::expected<void, std::string> Application::showNotification(
    const TopicNotification& notification) {
  if (!window_) return std::unexpected("notify: the window is closed");
  if (!notifications_) {
    NotificationIcon::Settings settings;
    settings.window = window_;
    settings.icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    settings.tip = context_->config.productName;
    notifications_ = std::make_unique<NotificationIcon>(
        std::move(settings), [this](const std::optional<std::string>& opens) {
          bringForward();
          if (opens) emit(kNotificationActivatedEvent, activationPayload(*opens));
        });
  }
  return notifications_->show(notification);
}

void Application::emit(const std::string& event, const nlohmann::json& payload) {
  if (!webView_) return;
  for (const auto& script : eventDeliveryScripts(events_, webView_->currentUri(),
                                                 context_->config.window.label, event, payload))
    webView_->executeScript(script);
}

bool Application::allowNavigation(const std::string& uri, bool userInitiated, bool newWindow) {
  Navigation where = decideNavigation({uri, userInitiated, newWindow});
  if (where == Navigation::Allow) {
    // A new document starts without listeners.
    if (!newWindow) events_.clear();
    return true;
  }
  if (where == Navigation::OpenExternally) {
    // Asked from the web view's handlers: the system's handler runs later, from the UI queue.
    ui_->post([uri] {
      if (auto opened = openInSystem(uri); !opened) logLine("failed to open " + loggableUrl(uri));
    });
  }
  return false;
}

void Application::dispatch(const std::string& message,
                           std::function<void(const CommandResult&)> reply) {
  auto command = router_.route(message, context_->config.window.label, events_);
  if (!command) return reply(std::unexpected(command.error()));
  performer_.perform(std::move(*command), std::move(reply));
}

std::expected<void, std::string> Application::openExternally(const std::string& target) {
  return openInSystem(target);
}

std::expected<void, std::string> Application::openWithApplication(const std::string&,
                                                                  const std::string&) {
  // Refused by Windows' permission table before it comes here (a named program would be a
  // command line); only the system's handler opens URLs.
  return std::unexpected("open_url: opening with a named program is not supported on Windows");
}

void Application::revealItem(const std::string& path) { revealInFolder(path); }

void Application::askSavePath(const std::string& title, const std::string& fileName,
                              SaveAnswer answer) {
  // The dialog runs its own message loop: shown from a task of its own, not from inside the
  // message that asked for it.
  ui_->post([this, title, fileName, answer = std::move(answer)] {
    answer(win::askSavePath(window_, title, fileName));
  });
}

std::expected<void, std::string> Application::writeTextFile(const std::string& path,
                                                            const std::string& text) {
  return win::writeTextFile(path, text);
}

void Application::showAlert(const std::string& title, const std::string& text,
                            std::function<void(bool)> answer) {
  showDialog(title, text, std::move(answer));
}

void Application::showDialog(std::string title, std::string text,
                             std::function<void(bool)> onAnswer) {
  // Shown on the UI thread without waiting; the answer is handled there when it comes.
  ui_->post([title = std::move(title), text = std::move(text), onAnswer = std::move(onAnswer)] {
    bool accepted = showMessageBox(title, text);
    if (onAnswer) onAnswer(accepted);
  });
}

void Application::startUpdateCheck() {
  const AppConfig& config = context_->config;
  auto executable = updater::runningExecutable();
  if (!executable) logLine(executable.error());
  auto settings = updater::settingsForBuild(
      config.updaterEndpoint, config.updaterPubkey, config.version,
      executable.value_or(std::filesystem::path()), [](const std::string& line) { logLine(line); },
      tasks_->stopToken());
  updater::UpdateFlowPlatform platform;
  platform.showDialog = [this](std::string title, std::string text,
                               std::function<void(bool)> onAnswer) {
    showDialog(std::move(title), std::move(text), std::move(onAnswer));
  };
  platform.spawn = [tasks = tasks_](std::function<void()> task) {
    tasks->spawn("update", std::move(task));
  };
  platform.restart = [this] {
    ui_->post([this] {
      restart_ = true;
      if (window_) DestroyWindow(window_);
    });
  };
  updater::startUpdateCheck(std::move(settings), std::move(platform));
}

}  // namespace kestrane::win
