#include "application.h"

#include <glib-unix.h>

#include <algorithm>
#include <cstdint>

#include "app_scheme.h"
#include "callback_guard.h"
#include "deep_link.h"
#include "dialogs.h"
#include "ipc_bridge.h"
#include "navigation.h"
#include "service_forwarder.h"
#include "topic_notifications.h"
#include "updater/running_process.h"
#include "updater_service.h"
#include "window_icon.h"

namespace kestrane::gtk {

namespace {

// Empty when it cannot be located; the updater then reports that when it is asked to install.
std::string readExecutablePath() {
  auto path = updater::runningExecutable();
  if (!path) g_warning("%s", path.error().c_str());
  return path ? path->string() : std::string();
}

// The web view's profile (local storage among it) lives under the identifier.
GObjectPtr<WebKitWebContext> createWebContext(const std::string& identifier) {
  GCharPtr data(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
  GCharPtr cache(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
  return GObjectPtr<WebKitWebContext>(
      webkit_web_context_new_with_website_data_manager(manager.get()));
}

// With debug logging on (a development aid, and the mark that start-up measurements read): the
// entry document's first paint as the page itself records it (Paint Timing). A draw of the
// widget marks nothing under compositing: it comes with the page's next frame, which a page
// that stands still after loading may not send for a long while.
void logFirstPaint(WebKitWebView* view) {
  if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN)) return;
  static constexpr const char* kFirstPaint = R"(return await new Promise((resolve) => {
  const painted = performance.getEntriesByType("paint")[0];
  if (painted) return resolve(painted.startTime);
  new PerformanceObserver((list) => resolve(list.getEntries()[0].startTime))
    .observe({ type: "paint", buffered: true });
});)";
  webkit_web_view_call_async_javascript_function(
      view, kFirstPaint, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GError* raw = nullptr;
        GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &raw));
        GErrorPtr error(raw);
        if (value && jsc_value_is_number(value.get()))
          g_debug("first paint of the entry document, %.0f ms after its navigation started",
                  jsc_value_to_double(value.get()));
      },
      nullptr);
}

}  // namespace

Application::Application(std::unique_ptr<AppContext> context, std::vector<std::string> arguments)
    : context_(std::move(context)),
      arguments_(std::move(arguments)),
      executablePath_(readExecutablePath()),
      deepLinks_(arguments_, context_->config.deepLinkScheme),
      updater_(std::make_unique<UpdaterService>()),
      router_(context_->permissions, context_->config, revealFolders()) {
  g_set_application_name(context_->config.productName.c_str());
  app_ = GObjectPtr<GtkApplication>(
      gtk_application_new(context_->config.identifier.c_str(), G_APPLICATION_HANDLES_OPEN));

  g_signal_connect(app_.get(), "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto& a = *static_cast<Application*>(self);
                     auto fail = [&a](const std::string& error) {
                       a.buildError_ = error;
                       g_application_quit(G_APPLICATION(a.app_.get()));
                     };
                     guardCallback(
                         "start-up",
                         [&] {
                           if (auto built = a.build(); !built) fail(built.error());
                         },
                         fail);
                   }),
                   this);
  g_signal_connect(app_.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     guardCallback("activation",
                                   [self] { static_cast<Application*>(self)->createWindow(); });
                   }),
                   this);
  g_signal_connect(app_.get(), "open",
                   G_CALLBACK(+[](GApplication*, GFile** files, int n, char*, gpointer self) {
                     guardCallback("opening a link",
                                   [&] { static_cast<Application*>(self)->onOpen(files, n); });
                   }),
                   this);
}

Application::~Application() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  bridge_.reset();
}

std::expected<int, std::string> Application::run() {
  GApplication* app = G_APPLICATION(app_.get());
  GError* raw = nullptr;
  // Registering runs the build (startup) in the first instance only.
  if (!g_application_register(app, nullptr, &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(std::string(error->message));
  }
  if (!buildError_.empty()) return std::unexpected(buildError_);

  if (g_application_get_is_remote(app)) {
    // A second start: hand a link to the running instance, or just bring it forward.
    std::vector<std::string> schemes{config().deepLinkScheme};
    if (auto link = deepLinkFromArguments(arguments_, schemes)) {
      if (auto handed = handOverLink(*link); !handed) {
        g_printerr("kestrane: the running instance did not take the link: %s\n",
                   handed.error().c_str());
        return 1;
      }
      return 0;
    }
    g_application_activate(app);
    // Sent before this process ends, so that the running window comes forward.
    if (GDBusConnection* bus = g_application_get_dbus_connection(app))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return 0;
  }

  char* argv0[] = {const_cast<char*>("kestrane"), nullptr};
  int status = g_application_run(app, 1, argv0);
  // A running check or download is cancelled; its temporary folder goes with it.
  tasks_->stop(std::chrono::seconds(5));
  if (!buildError_.empty()) return std::unexpected(buildError_);
  return status;
}

std::expected<void, std::string> Application::handOverLink(const std::string& link) {
  // g_application_open() only queues its message; this call returns once the running
  // instance's open handler has run.
  GApplication* app = G_APPLICATION(app_.get());
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  const char* path = g_application_get_dbus_object_path(app);
  if (!bus || !path) return std::unexpected("no session bus");
  const char* uris[] = {link.c_str(), nullptr};
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, config().identifier.c_str(), path, "org.gtk.Application", "Open",
      g_variant_new("(^ass@a{sv})", uris, "",
                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
      nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &raw));
  if (!reply) {
    GErrorPtr error(raw);
    return std::unexpected(error->message);
  }
  return {};
}

std::expected<void, std::string> Application::build() {
  if (menuBuilder_) {
    auto menu = menuBuilder_(*this);
    if (!menu) return std::unexpected(menu.error());
    if (*menu) gtk_application_set_menubar(app_.get(), menu->get());
  }
  // The shell's core: its origin, the forwarding to the service, the page bridge.
  webContext_ = createWebContext(config().identifier);
  forwarder_ = std::make_unique<ServiceForwarder>(effectiveServiceUrl(config()));
  AppScheme::registerOn(webContext_.get(),
                        std::make_unique<AppScheme>(context_->assets, *forwarder_));

  // SIGINT and SIGTERM end the event loop, so the web view's storage is written out.
  for (int signal : {SIGINT, SIGTERM}) {
    g_unix_signal_add(
        signal,
        +[](gpointer self) -> gboolean {
          static_cast<Application*>(self)->quit();
          return G_SOURCE_CONTINUE;
        },
        this);
  }

  // Emitted while no page exists yet: it reaches nobody, the current link stays.
  if (auto link = deepLinks_.start()) emit(kDeepLinkEvent, nlohmann::json::array({*link}));
  registerOpenTopicAction(*this);
  return {};
}

void Application::createWindow() {
  if (window_) {
    gtk_window_present(window_);
    return;
  }
  const WindowConfig& w = config().window;
  colorScheme_ = std::make_unique<ColorSchemeFollower>();
  GtkWidget* window = gtk_application_window_new(app_.get());
  window_ = GTK_WINDOW(window);
  gtk_widget_set_name(window, w.label.c_str());
  gtk_window_set_title(window_, w.title.c_str());
  setWindowIcon(window_);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto& a = *static_cast<Application*>(self);
                     a.window_ = nullptr;
                     a.webView_ = nullptr;
                   }),
                   this);

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  bridge_ = std::make_unique<IpcBridge>(*this, content.get());
  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext_.get(),
                                          "user-content-manager", content.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(webView_);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("KESTRANE_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Development aid: the page's console on standard output.
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, g_getenv("KESTRANE_CONSOLE") != nullptr);

  g_signal_connect(webView_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                  WebKitPolicyDecisionType t, gpointer self) {
                     guardCallback(
                         "navigation policy",
                         [&] { static_cast<Application*>(self)->onDecidePolicy(d, t); },
                         [d](const std::string&) { webkit_policy_decision_ignore(d); });
                     return TRUE;
                   }),
                   this);
  g_signal_connect(webView_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent e, gpointer self) {
                     auto& a = *static_cast<Application*>(self);
                     // A new document starts without listeners.
                     if (e == WEBKIT_LOAD_COMMITTED) a.events_.clear();
                     if (e == WEBKIT_LOAD_FINISHED && !a.firstPaintAsked_) {
                       a.firstPaintAsked_ = true;
                       logFirstPaint(view);
                     }
                   }),
                   this);

  // The menu bar sits above the web view, which gets the window's whole inner size.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  int menuHeight = 0;
  if (GMenuModel* model = gtk_application_get_menubar(app_.get())) {
    GtkWidget* bar = gtk_menu_bar_new_from_model(model);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    gtk_widget_get_preferred_height(bar, nullptr, &menuHeight);
  }
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(webView_), TRUE, TRUE, 0);
  // The web view gets the configured size below the menu bar, unless the user gave the window
  // another one in an earlier run.
  windowState_ = std::make_unique<WindowState>(config().identifier);
  windowState_->restoreAndFollow(window_, w.width, w.height + menuHeight);
  std::string url = std::string(kAppOrigin) + w.url;
  webkit_web_view_load_uri(webView_, url.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(window_);
}

void Application::onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    webkit_policy_decision_use(decision);
    return;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  NavigationRequest navigation{uri};
  navigation.userClickedLink =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action);
  navigation.newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  Navigation where = decideNavigation(navigation);
  if (where == Navigation::Allow) {
    webkit_policy_decision_use(decision);
    return;
  }
  // The window never leaves its origin and opens no other window.
  webkit_policy_decision_ignore(decision);
  if (where == Navigation::OpenExternally) {
    if (auto opened = openInSystem(uri); !opened)
      g_warning("failed to open %s", loggableUrl(uri).c_str());
  } else {
    g_debug("blocked navigation to %s", loggableUrl(uri).c_str());
  }
}

void Application::onOpen(GFile** files, int count) {
  bool started = window_ != nullptr;
  createWindow();
  // The links of this process's own start went through the start check already.
  if (!started || count != 1) return;
  GCharPtr uri(g_file_get_uri(files[0]));
  if (deepLinks_.received(uri.get()))
    emit(kDeepLinkEvent, nlohmann::json::array({std::string(uri.get())}));
}

void Application::emit(const std::string& event, const nlohmann::json& payload) {
  if (bridge_ && webView_) bridge_->emit(webView_, event, payload);
}

void Application::menuEvent(std::string_view itemId) {
  if (menuEventHandler_) menuEventHandler_(*this, itemId);
}

void Application::requestRestart() {
  restart_ = true;
  quit();
}

void Application::quit() { g_application_quit(G_APPLICATION(app_.get())); }

void Application::dispatch(std::string_view message, CommandReply reply) {
  auto command = router_.route(message, config().window.label, events_);
  if (!command) return reply(std::unexpected(command.error()));
  performer_.perform(std::move(*command), std::move(reply));
}

std::expected<void, std::string> Application::openExternally(const std::string& target) {
  return gtk::openInSystem(target);
}

std::expected<void, std::string> Application::openWithApplication(const std::string& url,
                                                                  const std::string& application) {
  return gtk::openWithApplication(url, application);
}

void Application::revealItem(const std::string& path) { gtk::revealItem(path); }

std::optional<std::string> Application::currentDeepLink() const { return deepLinks_.current(); }

void Application::askSavePath(const std::string& title, const std::string& fileName,
                              SaveAnswer answer) {
  showSaveDialog(title, fileName,
                 [answer = std::move(answer)](std::optional<std::string> path) { answer(path); });
}

std::expected<void, std::string> Application::writeTextFile(const std::string& path,
                                                            const std::string& text) {
  return gtk::writeTextFile(path, text);
}

std::expected<void, std::string> Application::showNotification(
    const TopicNotification& notification) {
  showTopicNotification(*this, notification);
  return {};
}

void Application::showAlert(const std::string& title, const std::string& text,
                            std::function<void(bool)> answer) {
  showMessageDialog(title, text, MessageKind::Info, std::move(answer));
}

void Application::setZoom(double level) {
  if (webView_) webkit_web_view_set_zoom_level(webView_, level);
}

void Application::setWindowTheme(bool) {
  // GTK draws the window's frame and menu bar in the desktop's own theme: the page's choice is
  // not fed back into GTK's preference, which the page itself follows.
}

void Application::runLater(std::chrono::milliseconds delay, std::function<void()> task) {
  auto* closure = new std::function<void()>(std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::min<int64_t>(delay.count(), G_MAXUINT)),
      +[](gpointer data) -> gboolean {
        guardCallback("a timer", [data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      closure, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace kestrane::gtk
