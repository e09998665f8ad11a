#include "webview_host.h"

#include <objbase.h>
#include <shlwapi.h>

#include <cstdio>
#include <cwchar>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "WebView2.h"
#include "com_callback.h"
#include "navigation.h"
#include "service_forwarding.h"
#include "win_text.h"

namespace kestrane::win {

namespace {

// MinGW's headers carry no WebView2 interface ids; these are the SDK's.
constexpr GUID kIidEnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
constexpr GUID kIidEnvironmentOptions4 = {
    0xac52d13f, 0x0d38, 0x475a, {0x9d, 0xca, 0x87, 0x65, 0x80, 0xd6, 0x79, 0x3e}};
constexpr GUID kIidCustomSchemeRegistration = {
    0xd60ac92c, 0x37a6, 0x4b26, {0xa3, 0x9e, 0x95, 0xcf, 0xe5, 0x90, 0x47, 0xbb}};

// The largest request body a page may send, held in memory before it is forwarded.
constexpr std::size_t kMaxRequestBody = 64 * 1024 * 1024;

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

wchar_t* taskString(const std::wstring& text) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) wcscpy(out, text.c_str());
  return out;
}

std::string takeTaskString(LPWSTR text) {
  if (!text) return {};
  std::string out = utf8FromWide(text);
  CoTaskMemFree(text);
  return out;
}

std::string hresultText(HRESULT hr) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
  return buffer;
}

template <typename Base>
class ComObject : public Base {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// The shell's scheme: secure, with an authority ("kestrane-ui://app"), and only its own origin
// may reach it.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == kIidCustomSchemeRegistration) {
      *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    *name = taskString(wideFromUtf8(kAppScheme));
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
    if (!*origins) return E_OUTOFMEMORY;
    (*origins)[0] = taskString(wideFromUtf8(kAppOrigin));
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }
};

class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4 {
 public:
  EnvironmentOptions()
      : scheme_(ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(new SchemeRegistration)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == kIidEnvironmentOptions) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (riid == kIidEnvironmentOptions4) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return empty(value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return empty(value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return empty(value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!*registrations) return E_OUTOFMEMORY;
    scheme_->AddRef();
    (*registrations)[0] = scheme_.get();
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return S_OK;
  }

 private:
  virtual ~EnvironmentOptions() = default;
  static HRESULT empty(LPWSTR* value) {
    *value = taskString(L"");
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  std::atomic<ULONG> refs_{1};
  ComPtr<ICoreWebView2CustomSchemeRegistration> scheme_;
};

// A service answer's body as WebView2 reads it: each Read waits for the next part.
class StreamedBody final : public ComObject<IStream> {
 public:
  explicit StreamedBody(std::unique_ptr<ResponseStream> body) : body_(std::move(body)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    std::lock_guard lock(mutex_);
    ULONG got = 0;
    if (!ended_ && size > 0) {
      auto n = body_->read(static_cast<char*>(buffer), size);
      if (!n || *n == 0) {
        ended_ = true;
      } else {
        got = static_cast<ULONG>(*n);
      }
    }
    if (read) *read = got;
    return got > 0 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::mutex mutex_;
  std::unique_ptr<ResponseStream> body_;
  bool ended_ = false;
};

std::string readAll(IStream* stream, bool& tooLarge) {
  std::string out;
  if (!stream) return out;
  char buffer[64 * 1024];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr) || got == 0) break;
    if (out.size() + got > kMaxRequestBody) {
      tooLarge = true;
      break;
    }
    out.append(buffer, got);
  }
  return out;
}

}  // namespace

struct WebViewHost::State {
  HWND window = nullptr;
  WebViewSettings settings;
  std::shared_ptr<const AppRequestHandler> handler;
  std::shared_ptr<UiThread> ui;
  WebViewEvents events;
  HMODULE loader = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webView;
  bool closed = false;

  ~State() {
    if (controller) controller->Close();
    controller.reset();
    webView.reset();
    environment.reset();
    // The loader stays loaded: the runtime may still call into it while it shuts down.
  }

  void fail(const std::string& text) {
    if (events.failed) events.failed({text, false});
  }

  void respond(ICoreWebView2WebResourceRequestedEventArgs* args, PageResponse& response) {
    if (!environment) return;
    ComPtr<IStream> body;
    if (response.stream) {
      body = ComPtr<IStream>::adopt(new StreamedBody(std::move(response.stream)));
    } else {
      body = ComPtr<IStream>::adopt(
          SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                            static_cast<UINT>(response.body.size())));
    }
    ComPtr<ICoreWebView2WebResourceResponse> out;
    HRESULT hr = environment->CreateWebResourceResponse(
        body.get(), response.status, wideFromUtf8(response.reason).c_str(),
        wideFromUtf8(response.headerText()).c_str(), out.put());
    if (SUCCEEDED(hr)) args->put_Response(out.get());
  }

  HRESULT onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put()))) return S_OK;
    PageRequest page;
    LPWSTR text = nullptr;
    if (SUCCEEDED(request->get_Uri(&text))) page.uri = takeTaskString(text);
    if (SUCCEEDED(request->get_Method(&text))) page.method = takeTaskString(text);
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    if (SUCCEEDED(request->get_Headers(headers.put())) && headers) {
      for (const char* name : kForwardedHeaders) {
        LPWSTR value = nullptr;
        if (headers->GetHeader(wideFromUtf8(name).c_str(), &value) == S_OK)
          page.headers.emplace_back(name, takeTaskString(value));
      }
    }
    ComPtr<IStream> content;
    bool tooLarge = false;
    if (SUCCEEDED(request->get_Content(content.put())))
      page.body = readAll(content.get(), tooLarge);
    if (tooLarge) {
      PageResponse refused{413,
                           "Payload Too Large",
                           {{"Content-Type", "application/json"}},
                           unreadableRequestBody("larger than 64 MiB"),
                           nullptr};
      respond(args, refused);
      return S_OK;
    }
    if (!handler->isServiceRequest(page.uri)) {
      PageResponse response = handler->handle(page);
      respond(args, response);
      return S_OK;
    }
    // The service is asked on a thread of its own; the answer is handed back on this thread.
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put()))) return S_OK;
    auto held = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args);
    std::thread([weak = weakSelf, handler = handler, ui = ui, page = std::move(page), held,
                 deferral]() mutable {
      auto response = std::make_shared<PageResponse>(handler->handle(page));
      ui->post([weak, held, deferral, response] {
        if (auto self = weak.lock()) self->respond(held.get(), *response);
        deferral->Complete();
      });
    }).detach();
    return S_OK;
  }

  HRESULT onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR text = nullptr;
    std::string source = SUCCEEDED(args->get_Source(&text)) ? takeTaskString(text) : "";
    std::string json = SUCCEEDED(args->get_WebMessageAsJson(&text)) ? takeTaskString(text) : "";
    auto message = nlohmann::json::parse(json, nullptr, false);
    if (!message.is_object() || !message.contains("kestrane") ||
        !message["kestrane"].is_number_unsigned())
      return S_OK;
    auto id = message["kestrane"].get<std::uint64_t>();
    auto weak = weakSelf;
    auto reply = [weak, id](const CommandResult& result) {
      auto self = weak.lock();
      if (!self || !self->webView) return;
      nlohmann::json answer = {{"kestraneReply", id}, {"ok", result.has_value()}};
      if (result)
        answer["value"] = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      else
        answer["error"] = result.error();
      self->webView->PostWebMessageAsJson(
          wideFromUtf8(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
              .c_str());
    };
    // Only the shell's own pages may call in; the window never shows another origin, and this
    // check holds even if it did.
    if (!isAppOrigin(source)) {
      reply(std::unexpected(std::string("IPC is not allowed from this origin")));
      return S_OK;
    }
    if (!message.contains("message") || !message["message"].is_string()) {
      reply(std::unexpected(std::string("invalid IPC message")));
      return S_OK;
    }
    if (events.message) events.message(message["message"].get<std::string>(), reply);
    return S_OK;
  }

  void onController(ICoreWebView2Controller* created) {
    controller = ComPtr<ICoreWebView2Controller>::share(created);
    if (FAILED(controller->get_CoreWebView2(webView.put())) || !webView)
      return fail("the web view could not be created");
    ComPtr<ICoreWebView2Settings> options;
    if (SUCCEEDED(webView->get_Settings(options.put())) && options) {
      options->put_AreDevToolsEnabled(settings.devTools);
      options->put_IsStatusBarEnabled(FALSE);
      options->put_IsWebMessageEnabled(TRUE);
    }
    resize();
    auto weak = weakSelf;
    EventRegistrationToken token;
    webView->AddWebResourceRequestedFilter((wideFromUtf8(kAppOrigin) + L"/*").c_str(),
                                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    webView->add_WebResourceRequested(
        ComCallback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                    ICoreWebView2WebResourceRequestedEventArgs*>::
            create([weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              auto self = weak.lock();
              return self ? self->onResourceRequested(args) : S_OK;
            }).get(),
        &token);
    webView->add_WebMessageReceived(
        ComCallback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                    ICoreWebView2WebMessageReceivedEventArgs*>::
            create([weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              auto self = weak.lock();
              return self ? self->onMessage(args) : S_OK;
            }).get(),
        &token);
    webView->add_NavigationStarting(
        ComCallback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                    ICoreWebView2NavigationStartingEventArgs*>::
            create([weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              auto self = weak.lock();
              if (!self || !self->events.navigation) return S_OK;
              LPWSTR uri = nullptr;
              BOOL user = FALSE;
              args->get_Uri(&uri);
              args->get_IsUserInitiated(&user);
              if (!self->events.navigation(takeTaskString(uri), user, false))
                args->put_Cancel(TRUE);
              return S_OK;
            }).get(),
        &token);
    webView->add_NewWindowRequested(
        ComCallback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                    ICoreWebView2NewWindowRequestedEventArgs*>::
            create([weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              auto self = weak.lock();
              // The window opens no other window.
              args->put_Handled(TRUE);
              if (!self || !self->events.navigation) return S_OK;
              LPWSTR uri = nullptr;
              BOOL user = FALSE;
              args->get_Uri(&uri);
              args->get_IsUserInitiated(&user);
              self->events.navigation(takeTaskString(uri), user, true);
              return S_OK;
            }).get(),
        &token);
    webView->AddScriptToExecuteOnDocumentCreated(wideFromUtf8(settings.documentScript).c_str(),
                                                 nullptr);
    webView->Navigate(wideFromUtf8(settings.entryUrl).c_str());
  }

  void resize() {
    if (!controller) return;
    RECT bounds;
    GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
  }

  std::weak_ptr<State> weakSelf;
};

std::string missingRuntimeText(const std::string& productName) {
  return productName +
         " needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.\n\n"
         "Install the WebView2 Runtime (the Evergreen Bootstrapper) from "
         "https://developer.microsoft.com/microsoft-edge/webview2/ and start " +
         productName + " again.";
}

std::expected<std::unique_ptr<WebViewHost>, StartFailure> WebViewHost::start(
    HWND window, WebViewSettings settings, std::shared_ptr<const AppRequestHandler> handler,
    std::shared_ptr<UiThread> ui, WebViewEvents events) {
  auto state = std::make_shared<State>();
  state->weakSelf = state;
  state->window = window;
  state->settings = std::move(settings);
  state->handler = std::move(handler);
  state->ui = std::move(ui);
  state->events = std::move(events);

  auto loaderPath = state->settings.loaderFolder / L"WebView2Loader.dll";
  state->loader = LoadLibraryExW(loaderPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!state->loader)
    return std::unexpected(StartFailure{
        "the web view's loader " + utf8FromWide(loaderPath.wstring()) + " could not be loaded",
        false});
  auto available = reinterpret_cast<AvailableVersion>(
      GetProcAddress(state->loader, "GetAvailableCoreWebView2BrowserVersionString"));
  auto create = reinterpret_cast<CreateEnvironment>(
      GetProcAddress(state->loader, "CreateCoreWebView2EnvironmentWithOptions"));
  if (!available || !create)
    return std::unexpected(StartFailure{"WebView2Loader.dll lacks its entry points", false});

  LPWSTR version = nullptr;
  HRESULT hr = available(nullptr, &version);
  bool installed = SUCCEEDED(hr) && version && *version;
  if (version) CoTaskMemFree(version);
  if (!installed)
    return std::unexpected(StartFailure{"no WebView2 runtime: " + hresultText(hr), true});

  auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions);
  std::weak_ptr<State> weak = state;
  auto onEnvironment =
      ComCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                  ICoreWebView2Environment*>::create([weak](HRESULT result,
                                                            ICoreWebView2Environment* environment) {
        auto self = weak.lock();
        if (!self) return S_OK;
        if (FAILED(result) || !environment) {
          bool missing = result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
          if (self->events.failed)
            self->events.failed(
                {"the web view's environment could not be created: " + hresultText(result),
                 missing});
          return S_OK;
        }
        self->environment = ComPtr<ICoreWebView2Environment>::share(environment);
        auto onController =
            ComCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                        ICoreWebView2Controller*>::create([weak](HRESULT result,
                                                                 ICoreWebView2Controller*
                                                                     controller) {
              auto self = weak.lock();
              if (!self) return S_OK;
              if (FAILED(result) || !controller) {
                self->fail("the web view could not be created: " + hresultText(result));
                return S_OK;
              }
              self->onController(controller);
              return S_OK;
            });
        HRESULT hr = environment->CreateCoreWebView2Controller(self->window, onController.get());
        if (FAILED(hr)) self->fail("the web view could not be created: " + hresultText(hr));
        return S_OK;
      });
  hr = create(nullptr, state->settings.userDataFolder.c_str(), options.get(), onEnvironment.get());
  if (FAILED(hr))
    return std::unexpected(
        StartFailure{"the web view's environment could not be created: " + hresultText(hr),
                     hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)});
  std::unique_ptr<WebViewHost> host(new WebViewHost);
  host->state_ = std::move(state);
  return host;
}

WebViewHost::~WebViewHost() = default;

void WebViewHost::resize() { state_->resize(); }

void WebViewHost::focus() {
  if (state_->controller)
    state_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

std::string WebViewHost::currentUri() const {
  if (!state_->webView) return {};
  LPWSTR uri = nullptr;
  if (FAILED(state_->webView->get_Source(&uri))) return {};
  return takeTaskString(uri);
}

void WebViewHost::executeScript(const std::string& script) {
  if (state_->webView) state_->webView->ExecuteScript(wideFromUtf8(script).c_str(), nullptr);
}

}  // namespace kestrane::win
