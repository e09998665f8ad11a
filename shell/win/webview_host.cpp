/*
 * Hosts a WebView2 control in a native window and connects its page to the application. start()
 * loads the loader library and asks for an environment, then a controller, then the page script,
 * each step begun by the completion of the one before, and the first navigation comes last. Page
 * requests are answered by the handler, at once or through a worker; streams and bridge calls
 * travel as JSON web messages. The COM objects and the maps of open requests live in State and are
 * used on the UI thread; workers carry an id and a weak reference and come back through the UI
 * queue.
 */
#include "webview_host.h"

#include <objbase.h>
#include <shlwapi.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <vector>

#include "WebView2.h"
#include "caps.h"
#include "com_callback.h"
#include "navigation.h"
#include "service_forwarding.h"
#include "shell_actions.h"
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

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// Copies into memory from CoTaskMemAlloc, because the receiver of a COM out string frees it with
// CoTaskMemFree. The size counts the terminator: "abc" takes 4 wchar_t. Null means that memory ran
// out.
wchar_t* taskString(const std::wstring& text) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) wcscpy(out, text.c_str());
  return out;
}

// Takes ownership: the string is converted to UTF-8 and then freed, so the caller's pointer is
// dead afterwards. Null gives an empty string.
std::string takeTaskString(LPWSTR text) {
  if (!text) return {};
  std::string out = utf8FromWide(text);
  CoTaskMemFree(text);
  return out;
}

// Reference counting for a COM object with a single interface; QueryInterface is left to the
// derived class. The count begins at 1, which belongs to whoever called new, so that pointer has
// to be adopted without another AddRef or the object would never be freed.
template <typename Base>
class ComObject : public Base {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local, because refs_ is gone once the object has deleted itself.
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
      // The pointer handed out is a new reference, which the caller releases.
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
  // The setters accept a value and ignore it: the registration is fixed, and the getters answer
  // with constants.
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

// One object with two COM interfaces, so ComObject with its single base does not fit and the
// counting is repeated here. Both bases derive from IUnknown; one override of each of its methods
// serves both.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4 {
 public:
  EnvironmentOptions()
      : scheme_(ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(new SchemeRegistration)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // IUnknown is answered through the same base at each query, since COM compares that pointer to
    // tell whether two interfaces belong to one object. The casts matter: the two bases lie at
    // different addresses within the object.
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
  // The runtime version of the SDK the layer is built with, as the SDK's own options give it.
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    *value = taskString(CORE_WEBVIEW_TARGET_PRODUCT_VERSION);
    return *value ? S_OK : E_OUTOFMEMORY;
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
    // The caller gets a reference of its own with the array and releases it; scheme_ keeps the one
    // it has. Without this the registration would be freed while still in use here.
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
  // Private, so that outside code can end the object only through Release().
  virtual ~EnvironmentOptions() = default;
  static HRESULT empty(LPWSTR* value) {
    *value = taskString(L"");
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  std::atomic<ULONG> refs_{1};
  ComPtr<ICoreWebView2CustomSchemeRegistration> scheme_;
};

// The whole body of a service answer. A failed read fails it: a truncated answer never passes
// for a complete one.
std::expected<std::string, std::string> readWhole(ResponseStream& body) {
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    // An unexpected value is a failure, 0 bytes are the regular end.
    auto n = body.read(buffer, sizeof buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    // Tested before the append, so the text never grows past the limit. An answer of exactly
    // kMaxServiceAnswerBytes still passes.
    if (out.size() + *n > kMaxServiceAnswerBytes)
      return std::unexpected(std::string("the answer is larger than 64 MiB"));
    out.append(buffer, *n);
  }
}

// Puts 3 bytes into 24 bits and writes them as 4 digits of 6 bits, with '=' for each byte the last
// group lacks. "Hi" is 0x48 0x69, so v is 0x486900; its digits are 18, 6 and 36, which gives
// "SGk=".
std::string base64(std::string_view bytes) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast comes before the shift: a char of 0x80 or more may be negative, and its sign bits
    // would spill into the digits to its left.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

// Compact JSON on one line. Invalid UTF-8 is replaced instead of making dump() throw, which
// matters for text that comes from the service or from error messages.
std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Whether the window's menu bar has an item whose access key is `key` (a letter or digit).
bool menuHasAccessKey(HWND window, UINT key) {
  HMENU bar = GetMenu(window);
  int count = bar ? GetMenuItemCount(bar) : 0;
  for (int i = 0; i < count; ++i) {
    wchar_t text[128];
    // An item without text, or one that cannot be read, is passed over.
    if (GetMenuStringW(bar, i, text, 128, MF_BYPOSITION) <= 0) continue;
    // The label's letter is raised to upper case because the virtual key codes of letters are the
    // capitals: "&file" and "&File" both match the key 'F'.
    for (const wchar_t* c = text; *c; ++c)
      if (*c == L'&' && c[1] && c[1] != L'&' && towupper(c[1]) == static_cast<wint_t>(key))
        return true;
  }
  return false;
}

// Collects a request's body; a null stream stands for a request without one. `tooLarge` is only
// ever set to true, so the caller has to start it at false, and once it is set the returned text
// is just the beginning of the body.
std::string readAll(IStream* stream, bool& tooLarge) {
  std::string out;
  if (!stream) return out;
  char buffer[64 * 1024];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr) || got == 0) break;
    if (out.size() + got > kMaxPageRequestBodyBytes) {
      tooLarge = true;
      break;
    }
    out.append(buffer, got);
  }
  return out;
}

}  // namespace

// What the host owns, held by shared_ptr and reached from callbacks through weakSelf: a callback
// that comes after the host is gone finds nothing to lock and returns. Worker threads never lock
// the reference themselves, they only pass it into tasks for the UI queue, so a worker cannot
// become the one that destroys the COM objects.
struct WebViewHost::State {
  HWND window = nullptr;
  WebViewSettings settings;
  std::shared_ptr<const AppRequestHandler> handler;
  std::shared_ptr<UiThread> ui;
  std::shared_ptr<TaskRuntime> tasks;
  WebViewEvents events;
  HMODULE loader = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webView;

  // Service requests on their way: the runtime's objects stay here, on the UI thread; a worker
  // knows its request by id only.
  struct Pending {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
  };
  std::map<std::uint64_t, Pending> pending;
  // Counts up and is not reset, so a late answer cannot meet another request under its id.
  std::uint64_t nextRequest = 1;
  // The page's live streams by the page's id: a stop ends the worker's wait on the network.
  std::map<std::uint64_t, std::shared_ptr<std::stop_source>> streams;
  // True from the moment Alt goes down until it comes up or another key goes down.
  bool altAlone = false;
  // Set just before the error page is loaded, so that the NavigationStarting handler lets its
  // data: address pass.
  bool showingError = false;

  ~State() {
    // Nobody is left to receive these streams. Without the stop their workers would read on until
    // the service ended the stream or the task runtime stopped.
    for (auto& [id, stop] : streams) stop->request_stop();
    // Requests the runtime still waits for are answered as failed before it goes.
    for (auto& [id, waiting] : pending) waiting.deferral->Complete();
    pending.clear();
    // Close() shuts the web view down even if someone else still holds a reference. Our own
    // references go afterwards, the environment that made the others last.
    if (controller) controller->Close();
    controller.reset();
    webView.reset();
    environment.reset();
    // The loader stays loaded: the runtime may still call into it while it shuts down.
  }

  // Reported from the UI queue: the handler's message box must not run inside the runtime's
  // event handlers.
  void fail(const std::string& text, bool missing = false) {
    // The task carries a copy of the text and a weak reference, since both the caller's string and
    // the host may be gone when the queue gets to it.
    ui->post([weak = weakSelf, failure = StartFailure{text, missing}] {
      auto self = weak.lock();
      if (self && self->events.failed) self->events.failed(failure);
    });
  }

  void respond(ICoreWebView2WebResourceRequestedEventArgs* args, const PageResponse& response) {
    if (!environment) return;
    // SHCreateMemStream copies the bytes, so `response` need not outlive this call.
    auto body = ComPtr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                          static_cast<UINT>(response.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> out;
    HRESULT hr = environment->CreateWebResourceResponse(
        body.get(), response.status, wideFromUtf8(response.reason).c_str(),
        wideFromUtf8(response.headerText()).c_str(), out.put());
    if (SUCCEEDED(hr)) args->put_Response(out.get());
  }

  // The service's answer, read whole on a worker, given to the runtime on the UI thread.
  void answer(std::uint64_t id, const PageResponse& response) {
    auto found = pending.find(id);
    if (found == pending.end()) return;
    // The entry leaves the map before the runtime is called, so the request is completed once even
    // if those calls lead back into this object.
    Pending waiting = std::move(found->second);
    pending.erase(found);
    respond(waiting.args.get(), response);
    // The response has to be set before this: Complete() tells the runtime that the arguments are
    // final.
    waiting.deferral->Complete();
  }

  // Answers one request of the page: the shell's own addresses at once, service addresses through
  // a worker. For the latter a deferral keeps the request open after this method returns; the
  // worker reports back by id, and answer() sets the response and completes the deferral. The
  // result is S_OK in failures too, where the runtime is simply left without a response from here.
  HRESULT onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put()))) return S_OK;
    PageRequest page;
    LPWSTR text = nullptr;
    if (SUCCEEDED(request->get_Uri(&text))) page.uri = takeTaskString(text);
    if (SUCCEEDED(request->get_Method(&text))) page.method = takeTaskString(text);
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    if (SUCCEEDED(request->get_Headers(headers.put())) && headers) {
      // Only the headers named in kForwardedHeaders reach the handler, spelled as in that list.
      // One the request lacks does not give S_OK and is left out.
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
    // Refused before the handler is asked, since page.body holds only a part of what was sent.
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
      // Runs on the UI thread, so the window stands still until the handler returns.
      PageResponse response = handler->handle(page);
      respond(args, response);
      return S_OK;
    }
    // The service is asked on a worker; its whole answer comes back to this thread.
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put()))) return S_OK;
    std::uint64_t id = nextRequest++;
    // The arguments and the deferral have to stay referenced until answer() runs, long after the
    // runtime's own call has returned.
    pending[id] = {ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args), deferral};
    // Ordinary requests share the task runtime's token: they are stopped with the application, not
    // one by one as streams are.
    page.stop = tasks->stopToken();
    tasks->spawn("api-request",
                 [weak = weakSelf, handler = handler, ui = ui, page = std::move(page), id] {
                   // Shared, because std::function needs a target it can copy: a copy of the
                   // posted task then copies a pointer, not a body of up to 64 MiB.
                   auto response = std::make_shared<PageResponse>(handler->handle(page));
                   if (response->stream) {
                     auto body = readWhole(*response->stream);
                     // Let go here on the worker; respond() uses only the body.
                     response->stream.reset();
                     // A failed read replaces the whole response, status and headers included: the
                     // service's 200 must not stand over half a body.
                     if (body) {
                       response->body = std::move(*body);
                     } else {
                       *response = {502,
                                    "Bad Gateway",
                                    {{"Content-Type", "application/json"}},
                                    unreachableServiceBody(handler->serviceUrl(), body.error()),
                                    nullptr};
                     }
                   }
                   ui->post([weak, id, response] {
                     if (auto self = weak.lock()) self->answer(id, *response);
                   });
                 });
    return S_OK;
  }

  // For the UI thread only; workers reach it through the queue. Before the web view exists the
  // message is dropped.
  void postToPage(const nlohmann::json& message) {
    if (webView) webView->PostWebMessageAsJson(wideFromUtf8(jsonText(message)).c_str());
  }

  // A live stream of the service (a topic's updates), passed to the page part by part as web
  // messages: the runtime never waits on it, and the page can stop it.
  void openStream(std::uint64_t id, const nlohmann::json& message) {
    // The refusal carries the stream's id, so the page can tell which of its requests failed.
    auto refuse = [&](const std::string& why) {
      postToPage({{"kestraneStream", id}, {"error", why}});
    };
    if (!message.contains("uri") || !message["uri"].is_string())
      return refuse("invalid stream request");
    PageRequest page;
    page.uri = message["uri"].get<std::string>();
    if (!handler->isServiceRequest(page.uri)) return refuse("not a service address");
    // The page chooses the id, so it may repeat one. Replacing the entry would lose the stop
    // source of the stream that is running.
    if (streams.contains(id)) return refuse("the stream is open already");
    if (message.contains("headers") && message["headers"].is_object()) {
      for (const char* name : kForwardedHeaders) {
        // Names are compared without regard to case and passed on in the list's spelling. Values
        // that are not strings are skipped.
        for (const auto& [key, value] : message["headers"].items()) {
          if (value.is_string() && _stricmp(key.c_str(), name) == 0)
            page.headers.emplace_back(name, value.get<std::string>());
        }
      }
    }
    // One stop source for each stream, shared by the map and the worker: stopStream() and the
    // destructor reach it through the map, the runtime's stop through the worker's callback.
    auto stop = std::make_shared<std::stop_source>();
    streams[id] = stop;
    page.stop = stop->get_token();
    tasks->spawn("api-stream", [weak = weakSelf, handler = handler, ui = ui, page = std::move(page),
                                id, stop, runtimeStop = tasks->stopToken()] {
      // Joins two reasons to stop into the one token the handler was given: the page's cancel and
      // the end of the application. If the runtime has stopped already, the callback runs right
      // here in the constructor. It has to live as long as the reading goes on.
      std::stop_callback ending(runtimeStop, [stop] { stop->request_stop(); });
      // Sends one message of the stream from the worker to the page by way of the UI queue, which
      // keeps the order: first the status and headers, then the chunks, then a single end or
      // error. `last` also removes the stream's entry, which frees the id for a new stream.
      auto send = [&](nlohmann::json message, bool last = false) {
        message["kestraneStream"] = id;
        ui->post([weak, message = std::move(message), id, last] {
          auto self = weak.lock();
          if (!self) return;
          // A stream the page stopped says nothing more.
          if (!self->streams.contains(id)) return;
          if (last) self->streams.erase(id);
          self->postToPage(message);
        });
      };
      PageResponse response = handler->handle(page);
      nlohmann::json head = {{"status", response.status}, {"reason", response.reason}};
      // The first assignment creates the "headers" object, so it is absent when there are no
      // headers. A name that occurs twice keeps its last value.
      for (const auto& [name, value] : response.headers) head["headers"][name] = value;
      send(std::move(head));
      // Without a stream the whole answer is in the body: it goes out as one chunk, or none if it
      // is empty, and the end follows.
      if (!response.stream) {
        if (!response.body.empty()) send({{"chunk", base64(response.body)}});
        return send({{"end", true}}, true);
      }
      char buffer[16 * 1024];
      for (;;) {
        auto n = response.stream->read(buffer, sizeof buffer);
        // Looked at before the read's result: a stopped read may come back as an error or as an
        // ordinary end, and the page would take the latter for a complete stream.
        if (stop->stop_requested()) return send({{"error", "stopped"}}, true);
        if (!n) return send({{"error", n.error()}}, true);
        if (*n == 0) return send({{"end", true}}, true);
        // A part may cut a UTF-8 character in two or be no text at all, so it travels as base64. A
        // full buffer of 16384 bytes becomes 21848 characters.
        send({{"chunk", base64(std::string_view(buffer, *n))}});
      }
    });
  }

  // Removing the entry is what silences the stream: parts already in the UI queue find no entry
  // and are dropped. The worker ends later, when its read returns. An id that is not open, such as
  // that of a stream just ended, is ignored.
  void stopStream(std::uint64_t id) {
    auto found = streams.find(id);
    if (found == streams.end()) return;
    found->second->request_stop();
    streams.erase(found);
  }

  // Handles two kinds of message, told apart by their key: "kestraneStream" opens or cancels a
  // stream, "kestrane" is a call whose reply carries the same number. An id has to be an unsigned
  // integer; -1 or 1.5 does not count as one. What fits neither kind is ignored without a reply.
  HRESULT onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR text = nullptr;
    std::string source = SUCCEEDED(args->get_Source(&text)) ? takeTaskString(text) : "";
    std::string json = SUCCEEDED(args->get_WebMessageAsJson(&text)) ? takeTaskString(text) : "";
    // Parsing with exceptions off gives a discarded value for broken JSON. That is not an object,
    // so the next line ends it.
    auto message = nlohmann::json::parse(json, nullptr, false);
    if (!message.is_object()) return S_OK;
    // Only the shell's own pages may call in; the window never shows another origin, and this
    // check holds even if it did.
    bool trusted = isAppOrigin(source);
    if (message.contains("kestraneStream") && message["kestraneStream"].is_number_unsigned()) {
      auto id = message["kestraneStream"].get<std::uint64_t>();
      if (!trusted) {
        postToPage({{"kestraneStream", id}, {"error", std::string(kForeignOriginRefusal)}});
      } else if (message.value("cancel", false)) {
        stopStream(id);
      } else {
        openStream(id, message);
      }
      return S_OK;
    }
    if (!message.contains("kestrane") || !message["kestrane"].is_number_unsigned()) return S_OK;
    auto id = message["kestrane"].get<std::uint64_t>();
    auto weak = weakSelf;
    // May be called after onMessage has returned, even after the host is gone, hence the weak
    // reference and the id by value. It posts to the web view, so it belongs on the UI thread. The
    // value is serialised to text inside the answer, and the page has to parse it once more: the
    // number 5 arrives as the string "5".
    auto reply = [weak, id](const CommandResult& result) {
      auto self = weak.lock();
      if (!self) return;
      nlohmann::json answer = {{"kestraneReply", id}, {"ok", result.has_value()}};
      if (result)
        answer["value"] = jsonText(*result);
      else
        answer["error"] = result.error();
      self->postToPage(answer);
    };
    std::optional<std::string> messageText;
    if (message.contains("message") && message["message"].is_string())
      messageText = message["message"].get<std::string>();
    // Gets the source along with the text, and an empty optional if "message" is missing or not a
    // string. A refusal goes back to the page as an error reply.
    auto accepted = acceptBridgeMessage(source, std::move(messageText));
    if (!accepted) {
      reply(std::unexpected(accepted.error()));
      return S_OK;
    }
    if (events.message) events.message(*accepted, reply);
    return S_OK;
  }

  // Keys the page does not own: Alt and the menu's access keys open the menu bar, Alt+F4
  // closes the window (both through the window's system commands, as without a web view);
  // Alt+Left/Right (the browser's history) do nothing. The rest stays with the page.
  HRESULT onAcceleratorKey(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind;
    UINT key = 0;
    if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
    bool down = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
                kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    // The high bit of GetKeyState, 0x8000, is set while the key is down.
    bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0 ||
               kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN ||
               kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
    // Alt alone opens the menu bar when it is released. With Alt+F4, Alt sets the flag, F4 clears
    // it, and the release of Alt then does nothing.
    if (key == VK_MENU) {
      if (down) {
        altAlone = true;
      } else if (altAlone) {
        altAlone = false;
        args->put_Handled(TRUE);
        PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return S_OK;
    }
    if (down) altAlone = false;
    // Ctrl+Alt is left to the page, since AltGr, which types characters on many keyboards, reports
    // itself that way.
    if (!alt || (GetKeyState(VK_CONTROL) & 0x8000)) return S_OK;
    if (key == VK_F4) {
      args->put_Handled(TRUE);
      // Both the press and the release are kept from the page, but the command goes out on the
      // press only, or it would run twice. It is posted, so that the window acts on it after the
      // runtime's handler has returned.
      if (down) PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (key == VK_LEFT || key == VK_RIGHT) {
      args->put_Handled(TRUE);
    } else if (((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) &&
               menuHasAccessKey(window, key)) {
      args->put_Handled(TRUE);
      // SC_KEYMENU takes the access key's character: Alt+F with "&File" in the bar posts 'f', and
      // that menu opens.
      if (down) PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, towlower(key));
    }
    return S_OK;
  }

  // A renderer that crashed or hangs leaves a blank page: an error page offers to reload. A
  // browser process that ended takes the web view with it.
  HRESULT onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    // There is no web view left to show an error page in, so this goes to the owner through
    // events.failed, as a failed start does.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      fail("the web view's browser process ended");
      return S_OK;
    }
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
      return S_OK;
    ui->post([weak = weakSelf] {
      auto self = weak.lock();
      if (!self || !self->webView) return;
      // Set before the navigation, because the NavigationStarting handler tests it.
      self->showingError = true;
      self->webView->NavigateToString(wideFromUtf8(errorPage(self->settings.entryUrl)).c_str());
    });
    return S_OK;
  }

  // The document is complete in one string, with its style and script inside, so showing it takes
  // no request to the handler. The button leads back to the entry address.
  static std::string errorPage(const std::string& entryUrl) {
    std::string url = jsonText(entryUrl);
    return "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><title>The page stopped"
           "</title><body style=\"font:16px system-ui;margin:3em\"><h1>The page stopped</h1>"
           "<p>The window's page ended unexpectedly.</p><button id=\"reload\" autofocus>Reload"
           "</button><script>document.getElementById('reload').onclick=()=>location.href=" +
           url + "</script></body></html>";
  }

  // Makes a COM event handler out of a State method, for events sent by the web view. The handler
  // holds a weak reference: State holds the web view and the web view its handlers, so a shared
  // one would close a circle and nothing would be freed. Once State is gone the handler only
  // returns S_OK.
  template <typename Handler, typename Args, typename Method>
  static ComPtr<Handler> bind(std::weak_ptr<State> weak, Method method) {
    return ComCallback<Handler, ICoreWebView2*, Args*>::create(
        [weak, method](ICoreWebView2*, Args* args) {
          auto self = weak.lock();
          return self ? ((*self).*method)(args) : S_OK;
        });
  }

  // Finishes the start once the controller exists: settings, size, event handlers, then the page
  // script, whose completion begins the first navigation. The handlers are in place before that,
  // so they see the very first request.
  void onController(ICoreWebView2Controller* created) {
    controller = ComPtr<ICoreWebView2Controller>::share(created);
    if (FAILED(controller->get_CoreWebView2(webView.put())) || !webView)
      return fail("the web view could not be created");
    ComPtr<ICoreWebView2Settings> options;
    if (SUCCEEDED(webView->get_Settings(options.put())) && options) {
      options->put_AreDevToolsEnabled(settings.devTools);
      options->put_IsStatusBarEnabled(FALSE);
      options->put_IsWebMessageEnabled(TRUE);
      // Zoom belongs to the application's menu, not to Ctrl+wheel.
      options->put_IsZoomControlEnabled(FALSE);
      // The browser's own keys (F5, Ctrl+P, Ctrl+F, history) have no place in the window;
      // editing and the page's own keys are kept.
      ComPtr<ICoreWebView2Settings3> keys;
      // A runtime that lacks this later interface keeps its default keys, and the start goes on.
      if (SUCCEEDED(options->QueryInterface(__uuidof(ICoreWebView2Settings3),
                                            reinterpret_cast<void**>(keys.put()))) &&
          keys)
        keys->put_AreBrowserAcceleratorKeysEnabled(settings.devTools);
    }
    // Calls to resize() before this point found no controller and did nothing, so the size is
    // taken from the window now.
    resize();
    auto weak = weakSelf;
    // Overwritten by each registration: no handler is ever removed singly, so the tokens need not
    // be kept.
    EventRegistrationToken token;
    // WebResourceRequested is raised only for addresses that match a filter. This one takes every
    // path of the shell's origin and all kinds of resources; requests to other origins do not come
    // to onResourceRequested().
    webView->AddWebResourceRequestedFilter((wideFromUtf8(kAppOrigin) + L"/*").c_str(),
                                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    webView->add_WebResourceRequested(
        bind<ICoreWebView2WebResourceRequestedEventHandler,
             ICoreWebView2WebResourceRequestedEventArgs>(weak, &State::onResourceRequested)
            .get(),
        &token);
    webView->add_WebMessageReceived(
        bind<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2WebMessageReceivedEventArgs>(
            weak, &State::onMessage)
            .get(),
        &token);
    webView->add_ProcessFailed(
        bind<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>(
            weak, &State::onProcessFailed)
            .get(),
        &token);
    // The sender here is the controller, not the web view, so bind() does not fit.
    controller->add_AcceleratorKeyPressed(
        ComCallback<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                    ICoreWebView2AcceleratorKeyPressedEventArgs*>::
            create([weak](ICoreWebView2Controller*,
                          ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
              auto self = weak.lock();
              return self ? self->onAcceleratorKey(args) : S_OK;
            }).get(),
        &token);
    webView->add_NavigationStarting(
        ComCallback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                    ICoreWebView2NavigationStartingEventArgs*>::
            create([weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              auto self = weak.lock();
              if (!self || !self->events.navigation) return S_OK;
              // Null at first, so that a failed get_Uri gives an empty target.
              LPWSTR uri = nullptr;
              BOOL user = FALSE;
              args->get_Uri(&uri);
              args->get_IsUserInitiated(&user);
              std::string target = takeTaskString(uri);
              // The error page's own document.
              if (self->showingError && target.starts_with("data:")) return S_OK;
              self->showingError = false;
              // The owner's callback decides. Its last argument is false for a navigation of this
              // window and true for a request to open a new one.
              if (!self->events.navigation(target, user, false)) args->put_Cancel(TRUE);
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
              // Called for what the owner does with the address; the result is not used, since the
              // new window has been refused already.
              self->events.navigation(takeTaskString(uri), user, true);
              return S_OK;
            }).get(),
        &token);
    // The script applies once its addition completes: the first document waits for it, or it
    // would load without the bridge.
    HRESULT hr = webView->AddScriptToExecuteOnDocumentCreated(
        wideFromUtf8(settings.documentScript).c_str(),
        ComCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                    LPCWSTR>::create([weak](HRESULT result, LPCWSTR) {
          auto self = weak.lock();
          if (!self || !self->webView) return S_OK;
          if (FAILED(result)) {
            self->fail("the page's bridge could not be added: " + hresultText(result));
            return S_OK;
          }
          self->webView->Navigate(wideFromUtf8(self->settings.entryUrl).c_str());
          return S_OK;
        }).get());
    // The call itself can fail, which is reported here, or the script's addition can, which the
    // callback above reports.
    if (FAILED(hr)) return fail("the page's bridge could not be added: " + hresultText(hr));
    // The page has the keyboard from the start.
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  void resize() {
    if (!controller) return;
    RECT bounds;
    GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
  }

  // Set by start() right after construction, before anything can call back. Callbacks and tasks
  // copy it instead of capturing `this`.
  std::weak_ptr<State> weakSelf;
};

std::string missingRuntimeText(const std::string& productName) {
  return productName +
         " needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.\n\n"
         "Install the WebView2 Runtime (the Evergreen Bootstrapper) from "
         "https://developer.microsoft.com/microsoft-edge/webview2/ and start " +
         productName + " again.";
}

// Returns once the environment has been asked for, when there is no web view yet. Failures up to
// that point are the returned value; later ones arrive through events.failed. The completion
// callbacks need this thread's message loop, so it has to keep running, and the host's methods
// have to cope with a web view that is still missing.
std::expected<std::unique_ptr<WebViewHost>, StartFailure> WebViewHost::start(
    HWND window, WebViewSettings settings, std::shared_ptr<const AppRequestHandler> handler,
    std::shared_ptr<UiThread> ui, std::shared_ptr<TaskRuntime> tasks, WebViewEvents events) {
  auto state = std::make_shared<State>();
  state->weakSelf = state;
  state->window = window;
  state->settings = std::move(settings);
  state->handler = std::move(handler);
  state->ui = std::move(ui);
  state->tasks = std::move(tasks);
  state->events = std::move(events);

  auto loaderPath = state->settings.loaderFolder / L"WebView2Loader.dll";
  // With this flag the library's own dependencies are looked for in its folder instead of the
  // executable's. It requires an absolute path, so loaderFolder has to be one.
  state->loader = LoadLibraryExW(loaderPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!state->loader)
    return std::unexpected(StartFailure{
        "the web view's loader " + utf8FromWide(loaderPath.wstring()) + " could not be loaded",
        false});
  // Through a pointer to a function of no arguments: the cast that says the type is known.
  auto available = reinterpret_cast<AvailableVersion>(reinterpret_cast<void (*)()>(
      GetProcAddress(state->loader, "GetAvailableCoreWebView2BrowserVersionString")));
  auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void (*)()>(
      GetProcAddress(state->loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!available || !create)
    return std::unexpected(StartFailure{"WebView2Loader.dll lacks its entry points", false});

  LPWSTR version = nullptr;
  HRESULT hr = available(nullptr, &version);
  // Tested before an environment is asked for, so a missing runtime is reported at once, with the
  // flag `true`. A call that succeeds without giving a version counts as missing too.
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
          // The file can still be missing here although the version check passed; that error sets
          // the `missing` flag as well.
          self->fail("the web view's environment could not be created: " + hresultText(result),
                     result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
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
        // The window becomes the control's parent, and resize() later measures its client area.
        HRESULT hr = environment->CreateCoreWebView2Controller(self->window, onController.get());
        if (FAILED(hr)) self->fail("the web view could not be created: " + hresultText(hr));
        return S_OK;
      });
  // Null in the first place asks for the installed runtime instead of one in a given folder, as
  // the version check above does.
  hr = create(nullptr, state->settings.userDataFolder.c_str(), options.get(), onEnvironment.get());
  if (FAILED(hr))
    return std::unexpected(
        StartFailure{"the web view's environment could not be created: " + hresultText(hr),
                     hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)});
  std::unique_ptr<WebViewHost> host(new WebViewHost);
  host->state_ = std::move(state);
  return host;
}

// The host holds the lasting reference to State, while callbacks hold one only as they run. State
// therefore goes with the host, or, if a callback destroys the host, when that callback returns.
WebViewHost::~WebViewHost() = default;

void WebViewHost::resize() { state_->resize(); }

void WebViewHost::focus() {
  if (state_->controller)
    state_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// 1.0 is the normal size. A level given before the controller exists is not remembered, so the
// caller has to set it again.
void WebViewHost::setZoom(double level) {
  if (state_->controller) state_->controller->put_ZoomFactor(level);
}

// Empty when there is no web view yet and also when the address cannot be read.
std::string WebViewHost::currentUri() const {
  if (!state_->webView) return {};
  LPWSTR uri = nullptr;
  if (FAILED(state_->webView->get_Source(&uri))) return {};
  return takeTaskString(uri);
}

// Runs later in the page and its result is not asked for, hence the null handler. Before the web
// view exists the script is dropped, not kept.
void WebViewHost::executeScript(const std::string& script) {
  if (state_->webView) state_->webView->ExecuteScript(wideFromUtf8(script).c_str(), nullptr);
}

}  // namespace kestrane::win
