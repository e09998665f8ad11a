// A stand-in for the WebView2 runtime, for tests under Wine only (never packaged): the loader's
// two entry points return objects of the interfaces the shell uses, which check the runtime's
// documented rules as they are called, and a scripted page that loads the shell's origin, talks
// over the bridge, reads a live stream, presses keys, asks for a new window, leaves the origin,
// loses its renderer and ends with Alt+F4. Every finding goes to the file KESTRANE_STANDIN_LOG
// names, one per line: "OK: ..." for a step that passed, "FAIL: ..." for a broken rule.
#include <shlwapi.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "webview2_stubs.h"
#include "webview2_uuids.h"

namespace standin {
namespace {

// Plays the browser side of the shell's WebView2 use and logs what it finds. The environment entry
// point records the UI thread, makes a hidden window for queued work and installs two hooks; the
// environment then yields a controller and its web view, where the shell registers handlers.
// Navigate starts the Page script, which invokes those handlers with event objects and moves on
// when answers come back through the queue or a timer gives up. The objects, the page and the
// hooks share the globals here, which apart from the log and the task queue have no lock and
// belong to the UI thread.
std::mutex logMutex;
// Zero until the environment is asked for; called() skips its thread check while it is zero.
DWORD uiThread = 0;
// Set by Controller::Close and read by called(), which may run on a wrong thread, hence atomic.
std::atomic<bool> closed{false};
// Depth of handler calls in progress, kept by invoking() and read by cbtHook to tell whether a
// dialog opens inside one.
int inHandler = 0;
// The shell's window, learned when the controller is asked for; messageHook ignores system
// commands for other windows.
HWND appWindow = nullptr;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The file is opened in append mode and closed again for each line, so the findings so far are on
// disk even if the process dies at the next step. The lock keeps lines from different threads
// apart. Without a log path the line is dropped.
void write(const std::string& line) {
  std::lock_guard lock(logMutex);
  std::string path = env("KESTRANE_STANDIN_LOG");
  if (FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}
void ok(const std::string& what) { write("OK: " + what); }
void fail(const std::string& what) { write("FAIL: " + what); }
// Logs both outcomes, so the log also shows which steps were reached, not just which ones failed.
void expect(bool condition, const std::string& what) {
  if (condition)
    ok(what);
  else
    fail(what);
}

// Every call of the runtime's objects: on the thread that made the environment, never after the
// controller's Close.
void called(const char* name) {
  // A broken rule is logged but the call still goes on, so one mistake does not hide the findings
  // after it.
  if (uiThread && GetCurrentThreadId() != uiThread)
    fail(std::string(name) + " called off the UI thread");
  if (closed) fail(std::string(name) + " called after Close");
}

// The length -1 makes the counts include the closing NUL, so the string is sized n - 1. For a text
// of one "é" n is 3 and the result holds 2 bytes; the conversion writes its NUL onto the string's
// own terminator. Null, empty and unconvertible text give an empty string.
std::string narrow(const wchar_t* text) {
  if (!text) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}
std::wstring wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}
// Strings handed out through COM are allocated here and freed by the receiver with CoTaskMemFree,
// so they must come from CoTaskMemAlloc and not from new. The extra element is for the closing
// NUL.
LPWSTR taskString(const std::string& text) {
  std::wstring w = wide(text);
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  wcscpy(out, w.c_str());
  return out;
}

// Work for the UI thread, run by its message loop (as the runtime's events are).
std::mutex queueMutex;
// Guarded by queueMutex because reader threads post their answers here; the timers below have no
// lock.
std::deque<std::function<void()>> queue;
HWND queueWindow = nullptr;
// Tasks waiting for a timer, by timer id. Ids count up from 1 and are not reused, so a late
// WM_TIMER cannot start a different task.
std::map<UINT_PTR, std::function<void()>> timers;
UINT_PTR nextTimer = 1;
constexpr UINT kRun = WM_APP + 77;

// May be called from another thread: the task goes in under the lock and the message wakes the UI
// thread. The queue window must exist before the first call. The task does not run inside post, so
// a caller can finish its own work first.
void post(std::function<void()> task) {
  std::lock_guard lock(queueMutex);
  queue.push_back(std::move(task));
  PostMessageW(queueWindow, kRun, 0, 0);
}
// Call this on the UI thread: the map is not locked, and SetTimer needs a window of the calling
// thread.
void after(UINT ms, std::function<void()> task) {
  UINT_PTR id = nextTimer++;
  timers[id] = std::move(task);
  SetTimer(queueWindow, id, ms, nullptr);
}

// Runs on the UI thread from the shell's own message loop, so the script advances only while the
// shell pumps messages.
LRESULT CALLBACK queueProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == kRun) {
    std::deque<std::function<void()>> ready;
    {
      // The queue is emptied under the lock but the tasks run without it, since a task may call
      // post and would block on the same mutex. With three tasks posted before the loop runs, the
      // first message runs the three in order and the other two messages find nothing.
      std::lock_guard lock(queueMutex);
      ready.swap(queue);
    }
    for (auto& task : ready) task();
    return 0;
  }
  if (message == WM_TIMER) {
    // SetTimer repeats until it is stopped, so this makes the timer fire once.
    KillTimer(window, w);
    auto found = timers.find(w);
    if (found != timers.end()) {
      // The task leaves the map before it runs, so it can start new timers and a second message
      // for this id finds nothing.
      auto task = std::move(found->second);
      timers.erase(found);
      task();
    }
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// Every call into a shell handler has to be wrapped in this, or cbtHook misses dialogs opened
// there. It is a counter and not a flag because a handler that pumps messages can let a queued
// task invoke another one: the depth goes to 2 and back to 1, still inside the first.
HRESULT invoking(const std::function<HRESULT()>& call) {
  ++inHandler;
  HRESULT hr = call();
  --inHandler;
  return hr;
}

// COM object with reference counting and a strict QueryInterface; `bound` objects (event
// arguments, deferrals) must not even be referenced off the UI thread, and nothing may be
// released once COM has ended on it.
template <typename Stub, typename... Also>
class Object : public Stub {
 public:
  // The name is kept as a pointer, not copied, so it must outlive the object; the callers here
  // pass string literals.
  explicit Object(const char* name, bool bound = false) : name_(name), bound_(bound) {}
  virtual ~Object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Interfaces have to be listed in Also to be answered; one that Stub merely inherits from is
    // refused. This is why Settings lists its three versions.
    if (riid == IID_IUnknown || answers(riid)) {
      *out = static_cast<Stub*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    if (bound_ && GetCurrentThreadId() != uiThread)
      fail(std::string(name_) + " referenced off the UI thread");
    return ++refs_;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    if (bound_ && GetCurrentThreadId() != uiThread)
      fail(std::string(name_) + " released off the UI thread");
    // Asking for the apartment fails with CO_E_NOTINITIALIZED once COM has ended on the thread,
    // which exposes an object the shell let go too late. Other threads are left out, as they need
    // not have started COM.
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    if (GetCurrentThreadId() == uiThread &&
        CoGetApartmentType(&type, &qualifier) == CO_E_NOTINITIALIZED)
      fail(std::string(name_) + " released after CoUninitialize");
    // The count is kept in a local because the object may be gone after the delete.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // A fold over the listed interfaces: true if one of them matches, false for an empty list.
  virtual bool answers(REFIID riid) const { return ((riid == __uuidof(Also)) || ...); }
  const char* name_;

 private:
  bool bound_;
  // Starts at 1, the creator's reference: whoever calls new must release it, hand it out or let a
  // Ref adopt it.
  std::atomic<ULONG> refs_{1};
};

// Holds one COM reference for as long as it lives.
template <typename I>
struct Ref {
  I* p = nullptr;
  Ref() = default;
  // With adopt the reference that p already carries is taken over, as for a fresh object from new.
  // Adopting a borrowed pointer would release it once too often, and leaving adopt out for a new
  // one would leak it.
  explicit Ref(I* q, bool adopt = false) : p(q) {
    if (p && !adopt) p->AddRef();
  }
  Ref(const Ref& o) : p(o.p) {
    if (p) p->AddRef();
  }
  Ref& operator=(const Ref& o) {
    // The new pointer is referenced before the old one is released. Assigning a Ref to itself at a
    // count of 1 thus goes to 2 and back to 1; the other order would delete the object.
    if (o.p) o.p->AddRef();
    if (p) p->Release();
    p = o.p;
    return *this;
  }
  ~Ref() {
    if (p) p->Release();
  }
  I* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// A handler of the shell's, kept as the runtime keeps it; asked strictly for its interface.
template <typename I>
Ref<I> keep(I* handler, const char* what) {
  if (!handler) return {};
  void* other = nullptr;
  static const GUID kMarshal = {0x00000003, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};  // IMarshal
  // A handler that says yes to whatever it is asked would hand out a pointer to the wrong vtable;
  // asking for an interface it should not have brings that out.
  if (SUCCEEDED(handler->QueryInterface(kMarshal, &other))) {
    fail(std::string(what) + " answers QueryInterface for an interface it lacks");
    static_cast<IUnknown*>(other)->Release();
  }
  I* asked = nullptr;
  if (FAILED(handler->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&asked))) || !asked)
    fail(std::string(what) + " does not answer for its own interface");
  // The successful query added a reference; it is given back here, as the Ref below takes its own.
  if (asked) asked->Release();
  return Ref<I>(handler);
}

// Reads the stream to its end in pieces of up to 8192 bytes. A null stream gives an empty string,
// and a failed read ends the loop like the end of the data, keeping what came before.
std::string readStream(IStream* stream) {
  std::string out;
  if (!stream) return out;
  LARGE_INTEGER zero{};
  // The shell may hand over a stream whose position is at the end of what it wrote; without the
  // seek such a body would read as empty.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buffer[8192];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr) || got == 0) break;
    out.append(buffer, got);
  }
  return out;
}

// ---- the objects ----

class Deferral final : public Object<Stub_ICoreWebView2Deferral, ICoreWebView2Deferral> {
 public:
  // Being a bound object, it may be completed, referenced and released on the UI thread alone;
  // work done elsewhere has to come back first.
  explicit Deferral(std::function<void()> done)
      : Object("the deferral", true), done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    called("Deferral::Complete");
    // A second completion would run done_ again and release the event arguments twice, so it is
    // refused.
    if (completed_) {
      fail("a deferral completed twice");
      return E_UNEXPECTED;
    }
    completed_ = true;
    // The task is copied into the queue, so it still runs if the shell releases the deferral right
    // after completing it.
    post(done_);
    return S_OK;
  }

 private:
  std::function<void()> done_;
  bool completed_ = false;
};

class Headers final
    : public Object<Stub_ICoreWebView2HttpRequestHeaders, ICoreWebView2HttpRequestHeaders> {
 public:
  explicit Headers(std::map<std::string, std::string> values)
      : Object("request headers"), values_(std::move(values)) {}
  // Header names are compared without regard to case, as HTTP has them, so a lookup of
  // "authorization" finds "Authorization". A missing header gives a null value and a failure code.
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    called("HttpRequestHeaders::GetHeader");
    for (const auto& [n, v] : values_)
      if (_stricmp(n.c_str(), narrow(name).c_str()) == 0) {
        *value = taskString(v);
        return S_OK;
      }
    *value = nullptr;
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }

 private:
  std::map<std::string, std::string> values_;
};

// Built by position in several places below, so the order of the fields matters: method, uri,
// headers, body.
struct PageRequest {
  std::string method = "GET";
  std::string uri;
  std::map<std::string, std::string> headers;
  std::string body;
};

class Request final
    : public Object<Stub_ICoreWebView2WebResourceRequest, ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(PageRequest r) : Object("the request"), r_(std::move(r)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    called("WebResourceRequest::get_Uri");
    *uri = taskString(r_.uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    called("WebResourceRequest::get_Method");
    *method = taskString(r_.method);
    return S_OK;
  }
  // A request without a body has no stream, which the shell must cope with for a plain GET.
  // Otherwise the caller gets a new memory stream over a copy of the bytes and owns its reference.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    called("WebResourceRequest::get_Content");
    *content = r_.body.empty() ? nullptr
                               : SHCreateMemStream(reinterpret_cast<const BYTE*>(r_.body.data()),
                                                   static_cast<UINT>(r_.body.size()));
    return S_OK;
  }
  // The new object's first reference passes to the caller, so there is nothing to release here.
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    called("WebResourceRequest::get_Headers");
    *headers = new Headers(r_.headers);
    return S_OK;
  }

 private:
  PageRequest r_;
};

// Keeps what the shell passed to CreateWebResourceResponse, open to ResourceArgs::finish, which
// reads the fields directly.
class Response final
    : public Object<Stub_ICoreWebView2WebResourceResponse, ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::string headers)
      : Object("the response"), content(content), status(status), headers(std::move(headers)) {}
  Ref<IStream> content;
  int status;
  std::string headers;
};

// What the page gets to see of a response. Status 0 stands for no response at all, so a check for
// 200 fails on it.
struct Answer {
  int status = 0;
  std::string headers;
  std::string body;
};

// Event arguments of one page request. Page::request holds the first reference; a deferral adds
// another, so the object lives until the answer has been taken from it.
class ResourceArgs final : public Object<Stub_ICoreWebView2WebResourceRequestedEventArgs,
                                         ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ResourceArgs(PageRequest request, std::function<void(Answer)> done)
      : Object("the request's event arguments", true),
        request_(new Request(std::move(request)), true),
        done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    called("WebResourceRequestedEventArgs::get_Request");
    // The caller receives a reference of its own to release, while request_ keeps the one it
    // adopted.
    request_->AddRef();
    *request = request_.p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    called("WebResourceRequestedEventArgs::put_Response");
    // The downcast holds because Environment::CreateWebResourceResponse makes these objects and
    // makes them as Response. The Ref keeps the response after the shell has released its own
    // pointer.
    response_ = Ref<Response>(static_cast<Response*>(response));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    called("WebResourceRequestedEventArgs::get_Response");
    if (response_) response_->AddRef();
    *response = response_.p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    called("WebResourceRequestedEventArgs::GetDeferral");
    deferred_ = true;
    // The task below holds a bare pointer to this object, so this reference keeps it alive until
    // the deferral completes, after the handler and Page::request are long done. The task's
    // Release balances it. If the shell does not complete the deferral, done_ is not called and
    // the script moves on by its timeout.
    AddRef();
    *deferral = new Deferral([this] {
      finish();
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* c) override {
    *c = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  bool deferred() const { return deferred_; }

  // Like the runtime: the content is read on a thread of its own, the answer reported back.
  void finish() {
    if (!response_) {
      done_({0, "", ""});
      return;
    }
    // The thread gets copies and its own stream reference, not this object, which is bound to the
    // UI thread and may be deleted before the reading ends.
    Ref<Response> response = response_;
    auto done = done_;
    int status = response->status;
    std::string headers = response->headers;
    IStream* content = response->content.p;
    if (content) content->AddRef();
    // Reading may block for as long as a live service takes; on the UI thread that would stop the
    // message loop that other answers need.
    std::thread([content, status, headers, done] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      std::string body = readStream(content);
      // The stream is released by hand before COM ends on this thread; a captured Ref would do it
      // when the lambda is destroyed, after CoUninitialize.
      if (content) content->Release();
      CoUninitialize();
      // done touches the page, which belongs to the UI thread, so it goes back through the queue.
      post([done, status, headers, body] { done({status, headers, body}); });
    }).detach();
  }

 private:
  Ref<Request> request_;
  Ref<Response> response_;
  std::function<void(Answer)> done_;
  bool deferred_ = false;
};

// Carries the sender's address along with the JSON, so the page can pretend that a message came
// from another origin.
class MessageArgs final : public Object<Stub_ICoreWebView2WebMessageReceivedEventArgs,
                                        ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string json)
      : Object("the message's event arguments", true), source_(source), json_(json) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    called("WebMessageReceivedEventArgs::get_Source");
    *source = taskString(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    called("WebMessageReceivedEventArgs::get_WebMessageAsJson");
    *json = taskString(json_);
    return S_OK;
  }

 private:
  std::string source_, json_;
};

// The shell's decision stays in cancel_, which Page::navigation reads after the handler returns; a
// handler that does nothing leaves the navigation allowed.
class NavigationArgs final : public Object<Stub_ICoreWebView2NavigationStartingEventArgs,
                                           ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::string uri, bool user)
      : Object("the navigation's event arguments", true), uri_(uri), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    called("NavigationStartingEventArgs::get_Uri");
    *uri = taskString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    called("NavigationStartingEventArgs::put_Cancel");
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  BOOL cancel_ = FALSE;

 private:
  std::string uri_;
  BOOL user_;
};

// handled_ starts as FALSE, so a shell that ignores the event fails the check in Page::others.
class NewWindowArgs final : public Object<Stub_ICoreWebView2NewWindowRequestedEventArgs,
                                          ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::string uri)
      : Object("the new window's event arguments", true), uri_(uri) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = taskString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    called("NewWindowRequestedEventArgs::put_Handled");
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  BOOL handled_ = FALSE;

 private:
  std::string uri_;
};

// One key event. handled_ becomes the result of Page::key: TRUE means that the shell took the key
// from the page.
class KeyArgs final : public Object<Stub_ICoreWebView2AcceleratorKeyPressedEventArgs,
                                    ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  KeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key)
      : Object("the key's event arguments", true), kind_(kind), key_(key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* l) override {
    *l = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* s) override {
    *s = {};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    called("AcceleratorKeyPressedEventArgs::put_Handled");
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  BOOL handled_ = FALSE;

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
};

class ProcessArgs final
    : public Object<Stub_ICoreWebView2ProcessFailedEventArgs, ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Object("the process failure's event arguments", true), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// What the shell did to the runtime's objects, for the script to check later. It is global because
// get_Settings makes a new object per call, so settings made through one of them must not vanish
// with it.
struct Recorded {
  // These two start as on, like the runtime's defaults, so the checks in Page::keys pass only if
  // the shell switched them off.
  BOOL zoomControl = TRUE;
  BOOL browserKeys = TRUE;
  bool scriptAdded = false;
  // scriptAdded is set by the call itself, this one by the queued completion; Navigate checks this
  // one.
  bool scriptReady = false;
  std::string script;
  std::string filter;
  // A count, of which Page::others asks only that it is above zero.
  int moveFocus = 0;
  std::string errorPage;
  std::string source;
} seen;

// Settings the script does not check are accepted without a record; the two that matter go to
// seen.
class Settings final : public Object<Stub_ICoreWebView2Settings3, ICoreWebView2Settings,
                                     ICoreWebView2Settings2, ICoreWebView2Settings3> {
 public:
  Settings() : Object("the settings") {}
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    called("Settings::put_IsZoomControlEnabled");
    seen.zoomControl = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
    called("Settings3::put_AreBrowserAcceleratorKeysEnabled");
    seen.browserKeys = value;
    return S_OK;
  }
};

// The page that the stand-in plays (see the script below).
struct Page;
Page& page();

// Holds the shell's handlers, one per event, for the page to invoke. Registering again replaces
// the earlier handler.
class WebView final : public Object<Stub_ICoreWebView2, ICoreWebView2> {
 public:
  WebView() : Object("the web view") {}
  Ref<ICoreWebView2WebResourceRequestedEventHandler> onResource;
  Ref<ICoreWebView2WebMessageReceivedEventHandler> onMessage;
  Ref<ICoreWebView2NavigationStartingEventHandler> onNavigation;
  Ref<ICoreWebView2NewWindowRequestedEventHandler> onNewWindow;
  Ref<ICoreWebView2ProcessFailedEventHandler> onProcessFailed;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    called("CoreWebView2::get_Settings");
    *settings = new Settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    called("CoreWebView2::AddWebResourceRequestedFilter");
    seen.filter = narrow(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override {
    called("CoreWebView2::add_WebResourceRequested");
    onResource = keep(h, "the WebResourceRequested handler");
    // The tokens run from 1 to 6 over the web view and the controller, so they are distinct and
    // not zero.
    t->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    called("CoreWebView2::add_WebMessageReceived");
    onMessage = keep(h, "the WebMessageReceived handler");
    t->value = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    called("CoreWebView2::add_NavigationStarting");
    onNavigation = keep(h, "the NavigationStarting handler");
    t->value = 3;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    called("CoreWebView2::add_NewWindowRequested");
    onNewWindow = keep(h, "the NewWindowRequested handler");
    t->value = 4;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    called("CoreWebView2::add_ProcessFailed");
    onProcessFailed = keep(h, "the ProcessFailed handler");
    t->value = 5;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
    called("CoreWebView2::AddScriptToExecuteOnDocumentCreated");
    seen.scriptAdded = true;
    seen.script = narrow(script);
    // Applied later, as the runtime does: only its completion says it is in place.
    auto handler = keep(h, "the script's completion handler");
    // If the shell navigates without waiting for this completion, scriptReady is still false in
    // Navigate and the log says so. The Ref in the capture keeps the handler alive until then.
    post([handler] {
      seen.scriptReady = true;
      if (handler) invoking([&] { return handler->Invoke(S_OK, L"standin-script-1"); });
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    called("CoreWebView2::NavigateToString");
    // Nothing is shown; the text is kept so that Page::others can look for the Reload button after
    // the renderer failure.
    seen.errorPage = narrow(html);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override {
    called("CoreWebView2::ExecuteScript");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    called("CoreWebView2::get_Source");
    *uri = taskString(seen.source);
    return S_OK;
  }
};

// Ties the web view to the shell's window. The view's first reference is adopted here, so the view
// lasts at least as long as the controller.
class Controller final : public Object<Stub_ICoreWebView2Controller, ICoreWebView2Controller> {
 public:
  explicit Controller(HWND parent)
      : Object("the controller"), parent_(parent), view(new WebView, true) {}
  HWND parent_;
  Ref<WebView> view;
  Ref<ICoreWebView2AcceleratorKeyPressedEventHandler> onKey;

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    called("Controller::get_CoreWebView2");
    view->AddRef();
    *out = view.p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override {
    called("Controller::put_Bounds");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override {
    called("Controller::put_ZoomFactor");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    called("Controller::MoveFocus");
    ++seen.moveFocus;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* h, EventRegistrationToken* t) override {
    called("Controller::add_AcceleratorKeyPressed");
    onKey = keep(h, "the AcceleratorKeyPressed handler");
    t->value = 6;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Checked before closed is set, so the first Close passes and a second one is logged as a call
    // after Close.
    called("Controller::Close");
    // Closing must come before the window is destroyed, since the controller lives in that window.
    expect(IsWindow(parent_), "the controller closed while its window exists");
    closed = true;
    // The runtime lets go of the handlers.
    onKey = {};
    view->onResource = {};
    view->onMessage = {};
    view->onNavigation = {};
    view->onNewWindow = {};
    view->onProcessFailed = {};
    return S_OK;
  }
};

// The stand-in's own reference, kept to the process's end (not the shell's to release).
Controller* controller = nullptr;

class Environment final : public Object<Stub_ICoreWebView2Environment, ICoreWebView2Environment> {
 public:
  Environment() : Object("the environment") {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
    called("Environment::CreateCoreWebView2Controller");
    // Set before the controller exists, so messageHook can already watch this window.
    appWindow = parent;
    auto handler = keep(h, "the controller's completion handler");
    // The completion comes from the queue and not from within the call, so the shell must keep its
    // state alive until the message loop runs.
    post([handler, parent] {
      // In this scenario the handler gets a failure and a null controller; no page script follows,
      // as there is no web view to navigate.
      if (env("KESTRANE_STANDIN_SCENARIO") == "fail-controller") {
        invoking([&] { return handler->Invoke(E_FAIL, nullptr); });
        ok("the controller's failure was reported");
        return;
      }
      controller = new Controller(parent);
      invoking([&] { return handler->Invoke(S_OK, controller); });
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    called("Environment::CreateWebResourceResponse");
    *out = new Response(content, status, narrow(headers));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    *version = taskString("131.0.0.0 stand-in");
    return S_OK;
  }
};

// ---- the page ----

// Whether bytes read as text: valid UTF-8 without NUL (brotli's output is neither, in practice).
bool decodedText(const std::string& body) {
  if (body.empty() || body.find('\0') != std::string::npos) return false;
  // With no output buffer this only measures; the flag makes invalid UTF-8 return 0 instead of
  // being replaced.
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, body.data(),
                             static_cast<int>(body.size()), nullptr, 0) > 0;
}

// Collects 6 bits per character and gives out a byte when 8 are there. For "TWFu": T is 19 and W
// is 22, so value is 1238 with 12 bits, and 1238 >> 4 is 77, "M"; F and u then give "a" and "n".
// Padding and line breaks are not in the table and are skipped; left-over bits are dropped.
std::string base64Decode(const std::string& text) {
  static const std::string digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    auto at = digits.find(c);
    if (at == std::string::npos) continue;
    // Older bits move out at the top as the text goes on; that does no harm, as the shift below
    // needs just the lowest ones.
    value = (value << 6) | static_cast<unsigned>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// The scripted page: helpers that raise one event each, then the steps. The normal path is load,
// bridge, service, stream, keys, others, finish; the cut path goes from load through cutAnswer and
// cutStream to finish.
struct Page {
  std::string origin = "kestrane-ui://app";
  std::string entry;
  std::string token = env("KESTRANE_STANDIN_TOKEN");
  // Readers waiting for posted messages, by the id the page sent. A reply's reader is removed at
  // its one answer, a stream's reader removes itself at the last part.
  std::map<std::uint64_t, std::function<void(const nlohmann::json&)>> replies;
  std::map<std::uint64_t, std::function<void(const nlohmann::json&)>> streams;
  std::vector<std::pair<UINT_PTR, LPARAM>> commands;  // WM_SYSCOMMAND posted to the window
  // While false, messageHook drops system commands to the window, so a stray close cannot end the
  // script early.
  bool allowClose = false;
  // The number of the running step. Timeouts compare it with the step they were set for, so each
  // waiting step needs a number of its own.
  int step = 0;

  WebView& view() { return *controller->view.p; }

  // A request of the page, answered through WebResourceRequested.
  void request(PageRequest r, std::function<void(Answer)> done) {
    if (closed || !view().onResource) return fail("no WebResourceRequested handler for " + r.uri);
    bool synchronous = true;
    auto* args = new ResourceArgs(std::move(r), std::move(done));
    invoking([&] { return view().onResource->Invoke(controller->view.p, args); });
    // Without a deferral the response must be there when the handler returns, so it is read now;
    // with one, the deferral's task calls finish.
    synchronous = !args->deferred();
    if (synchronous) args->finish();
    // Gives up the creator's reference; an open deferral still holds the object.
    args->Release();
  }
  PageRequest api(std::string method, std::string path, std::string body = {}) {
    PageRequest r{std::move(method), origin + path, {}, std::move(body)};
    r.headers["Authorization"] = "Bearer " + token;
    r.headers["Content-Type"] = "application/json";
    return r;
  }
  // Without a source the message comes from the entry page, as the real page's would.
  void message(const nlohmann::json& value, std::string source = {}) {
    if (closed || !view().onMessage) return fail("no WebMessageReceived handler");
    auto* args = new MessageArgs(source.empty() ? entry : source, value.dump());
    invoking([&] { return view().onMessage->Invoke(controller->view.p, args); });
    args->Release();
  }
  BOOL key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT vk) {
    if (closed || !controller->onKey) {
      fail("no AcceleratorKeyPressed handler");
      return FALSE;
    }
    auto* args = new KeyArgs(kind, vk);
    invoking([&] { return controller->onKey->Invoke(controller, args); });
    // Read before the Release, which may delete the arguments.
    BOOL handled = args->handled_;
    args->Release();
    return handled;
  }
  BOOL navigation(const std::string& uri, bool user) {
    // A missing handler lets the navigation through: the entry check in load then passes, and the
    // one in others, which wants a cancel, fails.
    if (!view().onNavigation) return FALSE;
    auto* args = new NavigationArgs(uri, user);
    invoking([&] { return view().onNavigation->Invoke(controller->view.p, args); });
    BOOL cancel = args->cancel_;
    args->Release();
    return cancel;
  }
  // A step that gets no answer is a finding; the script goes on with `next`.
  void timeout(UINT ms, int atStep, const std::string& what, std::function<void()> next) {
    after(ms, [this, atStep, what, next] {
      if (step == atStep) {
        fail("gave up waiting for " + what);
        next();
      }
    });
  }
  // Sorts what the shell posts by the two id fields. Messages without a numeric id, unknown ids
  // and text that did not parse are ignored, so a lost answer shows as a timeout.
  void onPosted(const nlohmann::json& m) {
    if (m.contains("kestraneReply") && m["kestraneReply"].is_number()) {
      auto found = replies.find(m["kestraneReply"].get<std::uint64_t>());
      if (found != replies.end()) {
        // Moved out and erased first, so a second reply with the same id finds no reader, and the
        // reader may register the next one while it runs.
        auto reply = std::move(found->second);
        replies.erase(found);
        reply(m);
      }
    } else if (m.contains("kestraneStream") && m["kestraneStream"].is_number()) {
      auto found = streams.find(m["kestraneStream"].get<std::uint64_t>());
      // A copy: the stream's last part removes its reader.
      if (found != streams.end()) std::function<void(const nlohmann::json&)>(found->second)(m);
    }
  }

  // The script, step by step; each step starts the next when its answer has come.
  void load(const std::string& uri) {
    // Set before the first request: it is the default source of messages and the address
    // get_Source reports.
    entry = uri;
    seen.source = uri;
    step = 1;
    expect(!navigation(uri, false), "the entry page may load");
    request({"GET", uri, {}, {}}, [this](Answer a) {
      expect(a.status == 200, "index.html answered 200");
      expect(a.headers.find("Content-Encoding") == std::string::npos,
             "index.html has no Content-Encoding");
      expect(decodedText(a.body) && a.body.find("<html") != std::string::npos,
             "index.html arrives decoded");
      std::smatch found;
      std::string assetPath;
      if (std::regex_search(a.body, found, std::regex("src=\"(/assets/[^\"]+)\"")))
        assetPath = found[1];
      if (assetPath.empty()) return afterLoad();
      request({"GET", origin + assetPath, {}, {}}, [this](Answer s) {
        expect(s.status == 200 && decodedText(s.body) &&
                   s.headers.find("Content-Encoding") == std::string::npos,
               "the page's script arrives decoded");
        afterLoad();
      });
    });
  }
  // KESTRANE_STANDIN_SCRIPT=cut: a service that cuts every answer mid-body, instead of the rest.
  void afterLoad() { env("KESTRANE_STANDIN_SCRIPT") == "cut" ? cutAnswer() : bridge(); }
  // Steps 20 and 21 are numbered apart from the normal ones, so the timeouts of the two paths
  // cannot match each other's steps.
  void cutAnswer() {
    step = 20;
    timeout(60000, 20, "the cut answer", [this] { cutStream(); });
    request(api("GET", "/api/tree"), [this](Answer a) {
      expect(a.status == 502, "an answer cut mid-body fails (502), never a short 200");
      cutStream();
    });
  }
  void cutStream() {
    step = 21;
    timeout(60000, 21, "the cut stream's last part", [this] { finish(); });
    streams[8] = [this](const nlohmann::json& m) {
      // Status and data parts may well arrive before the cut; only the last part decides, so the
      // others are passed over.
      if (!m.contains("end") && !m.contains("error")) return;
      // Removed before finish, so a further part for this id finds no reader.
      streams.erase(8);
      expect(m.contains("error") && !m.contains("end"),
             "a live stream cut mid-body fails, never ends as complete");
      finish();
    };
    // A list of pairs that start with a string becomes a JSON object here:
    // {"kestraneStream":8,"uri":...}. The messages below are built the same way.
    message({{"kestraneStream", 8}, {"uri", origin + "/api/topics/1/updates"}});
  }
  void bridge() {
    step = 2;
    timeout(60000, 2, "the bridge's answer", [this] { service(); });
    // The reader is registered before the message goes out, so a quick answer still finds it.
    replies[1] = [this](const nlohmann::json& m) {
      // The value is itself JSON text, and a version is a string, so it must begin with a quote. A
      // reply without "ok" counts as failed.
      expect(m.value("ok", false) && m.value("value", "").find('"') == 0,
             "the bridge answered a command");
      // The same from another origin is refused.
      replies[2] = [this](const nlohmann::json& m) {
        // The default is true here, so a reply that leaves out "ok" does not count as a refusal.
        expect(!m.value("ok", true), "the bridge refuses another origin");
        service();
      };
      message(
          {{"kestrane", 2}, {"message", R"({"cmd":"plugin:app|version","args":{},"options":{}})"}},
          "https://example.com/");
    };
    message(
        {{"kestrane", 1}, {"message", R"({"cmd":"plugin:app|version","args":{},"options":{}})"}});
  }
  void service() {
    // Without a token there is no service to talk to, so its steps and the live stream are left
    // out.
    if (token.empty()) return keys();
    step = 3;
    timeout(90000, 3, "the service's answer", [this] { keys(); });
    request(api("POST", "/api/topics", R"({"name": "Stand-in topic"})"), [this](Answer a) {
      expect(a.status == 201, "a service request answered through a deferral");
      // Parsed without exceptions: a body that is not JSON gives a value that is no object, and
      // the script goes on with the keys.
      auto topic = nlohmann::json::parse(a.body, nullptr, false);
      if (!topic.is_object() || !topic.contains("id")) return keys();
      stream(topic["id"].dump());
    });
  }
  void stream(std::string id) {
    // The id was dumped as JSON. A number 12 arrives as 12 and stays so; a string arrives in
    // quotes, which are cut off before it goes into the path.
    if (id.starts_with('"')) id = id.substr(1, id.size() - 2);
    step = 4;
    timeout(60000, 4, "the live stream", [this] { keys(); });
    // The state is shared through pointers because onPosted calls a copy of the reader; plain
    // captured values would change in the copy and be back at the start for the next part.
    auto text = std::make_shared<std::string>();
    auto parallel = std::make_shared<int>(0);  // 0 none, 1 asked, 2 answered while open
    auto ended = std::make_shared<bool>(false);
    streams[7] = [this, text, parallel, ended](const nlohmann::json& m) {
      if (m.contains("status")) {
        expect(m["status"] == 200, "the live stream opened");
      } else if (m.contains("chunk")) {
        *text += base64Decode(m["chunk"].get<std::string>());
        // The second request starts at the first chunk, when the stream is known to be delivering,
        // and starts once.
        if (*parallel == 0) {
          *parallel = 1;
          // Another request while the stream is open: it must not wait for the stream.
          request(api("GET", "/api/users/me"), [parallel, ended](Answer a) {
            // ended is looked at when the answer arrives, so an answer held back until the stream
            // closed fails here.
            expect(a.status == 200 && !*ended, "a request completed while the stream was open");
            *parallel = 2;
          });
        }
      } else if (m.contains("end") || m.contains("error")) {
        *ended = true;
        // This destroys the stored reader while its code runs; it works because onPosted runs a
        // copy.
        streams.erase(7);
        std::size_t events = 0;
        // Events are counted in the joined text and not per chunk, since a chunk may end in the
        // middle of "data: ". A text "data: a", blank line, "data: b" counts 2.
        for (auto at = text->find("data: "); at != std::string::npos;
             at = text->find("data: ", at + 1))
          ++events;
        expect(events >= 2, "the live stream delivered its events part by part");
        expect(*parallel == 2, "the other request was answered before the stream ended");
        keys();
      }
    };
    message({{"kestraneStream", 7},
             {"uri", origin + "/api/topics/" + id + "/updates"},
             {"headers", {{"Authorization", "Bearer " + token}}}});
  }
  // Raises key events and looks at two things: whether the shell took the key, and, half a second
  // later, which menu commands it posted to its window.
  void keys() {
    step = 5;
    expect(!seen.browserKeys, "the browser's own keys (F5, Ctrl+P) are off");
    expect(!seen.zoomControl, "zoom by Ctrl+wheel is off");
    // Alt alone is a press and a release with nothing between. The answer to the press is not
    // judged; the release is what must be taken.
    key(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_MENU);
    expect(key(COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, VK_MENU), "Alt is taken from the page");
    expect(!key(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'K'), "Ctrl+K stays with the page");
    expect(key(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_LEFT), "Alt+Left does nothing");
    // Each top menu's access key opens it: Alt+A the App menu, Alt+E Edit, Alt+V View.
    for (UINT letter : {'A', 'E', 'V'})
      expect(key(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, letter),
             std::string("Alt+") + static_cast<char>(letter) + " is taken from the page");
    expect(!key(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 'Q'),
           "Alt+Q, no menu's access key, stays with the page");
    // The shell posts its menu commands, so they pass messageHook only after this step has
    // returned to the message loop.
    after(500, [this] {
      bool alone = false;
      std::string letters;
      for (auto& [command, l] : commands) {
        if (command != SC_KEYMENU) continue;
        // A menu command with no character comes from Alt alone; otherwise the value is the access
        // key's character.
        if (l == 0)
          alone = true;
        else
          letters += static_cast<char>(l);
      }
      expect(alone, "Alt opened the window's menu");
      const std::string opened = "Alt+A, Alt+E and Alt+V opened their menus";
      // Pressed in the order A, E, V, so the commands must read exactly "aev": lower case, in
      // order, none twice and none for Q.
      if (letters == "aev")
        ok(opened);
      else
        fail(opened + ": the menu keys seen were \"" + letters + "\"");
      others();
    });
  }
  void others() {
    step = 6;
    if (view().onNewWindow) {
      auto* args = new NewWindowArgs("https://example.invalid/new");
      invoking([&] { return view().onNewWindow->Invoke(controller->view.p, args); });
      // The decision is read while the arguments still exist, then they are released.
      expect(args->handled_, "a new window is not opened by the web view");
      args->Release();
    } else {
      fail("no NewWindowRequested handler");
    }
    expect(navigation("https://example.invalid/away", true), "a navigation away is cancelled");
    if (view().onProcessFailed) {
      // Only the event is raised; nothing really crashes. The shell should answer by loading its
      // error page into the same web view.
      auto* args = new ProcessArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
      invoking([&] { return view().onProcessFailed->Invoke(controller->view.p, args); });
      args->Release();
    } else {
      fail("no ProcessFailed handler");
    }
    // The error page is looked for a second later, so the shell may load it after its handler has
    // returned.
    after(1000, [this] {
      expect(seen.errorPage.find("Reload") != std::string::npos,
             "a renderer crash shows the error page with Reload");
      expect(seen.moveFocus > 0, "the page was given the focus");
      finish();
    });
  }
  void finish() {
    step = 7;
    // Must come before the Alt+F4 below, or messageHook would drop the close command that the
    // shell posts for it.
    allowClose = true;
    ok("the script ran");
    // With the window already gone there is no key handler left to ask.
    if (closed) return;
    expect(key(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F4),
           "Alt+F4 is taken from the page");
    // If Alt+F4 works the message loop ends or closed is set, and this does nothing. Otherwise it
    // sends WM_CLOSE itself, which messageHook lets pass, so the test ends.
    after(10000, [] {
      if (closed) return;
      fail("Alt+F4 did not close the window");
      // Closed as a person would, so that the shutdown's rules are checked too.
      PostMessageW(appWindow, WM_CLOSE, 0, 0);
    });
  }
};

// Built at the first call, when the token is read from the environment. messageHook may be the
// first caller, before a controller exists, so the constructor must not touch view().
Page& page() {
  static Page p;
  return p;
}

// Checks the order the shell must keep, script first and navigation after its completion, then
// queues the page and returns at once, as a real navigation would.
HRESULT STDMETHODCALLTYPE WebView::Navigate(LPCWSTR uri) {
  called("CoreWebView2::Navigate");
  expect(seen.scriptReady, "the document script was in place before the first navigation");
  expect(seen.script.find("chrome.webview") != std::string::npos,
         "the document script holds the bridge's transport");
  std::string target = narrow(uri);
  post([target] { page().load(target); });
  return S_OK;
}

// Parsed at once, since the text belongs to the caller, but delivered from the queue, so a reply
// sent inside a handler does not run page code within that handler. Text that is not JSON gives a
// value onPosted ignores.
HRESULT STDMETHODCALLTYPE WebView::PostWebMessageAsJson(LPCWSTR json) {
  called("CoreWebView2::PostWebMessageAsJson");
  auto message = nlohmann::json::parse(narrow(json), nullptr, false);
  post([message] { page().onPosted(message); });
  return S_OK;
}

// Dialogs opened while a handler of the shell runs are against the runtime's reentrancy rules.
LRESULT CALLBACK cbtHook(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_CREATEWND && inHandler > 0) {
    wchar_t name[64] = {};
    GetClassNameW(reinterpret_cast<HWND>(w), name, 64);
    if (wcscmp(name, L"#32770") == 0) fail("a dialog opened inside a handler of the runtime");
  }
  return CallNextHookEx(nullptr, code, w, l);
}

// The window's system commands, as the keys forwarded from the page post them; the menu loop
// itself is not entered (it would wait for a person).
LRESULT CALLBACK messageHook(int code, WPARAM w, LPARAM l) {
  auto* m = reinterpret_cast<MSG*>(l);
  // Only messages being removed from the queue count; one that is peeked at and left there would
  // otherwise be recorded twice.
  if (code >= 0 && w == PM_REMOVE && m->message == WM_SYSCOMMAND && m->hwnd == appWindow) {
    // The system uses the low four bits of the command itself, so they are masked off before
    // comparing: 0xF063 would read as SC_CLOSE, 0xF060.
    page().commands.emplace_back(m->wParam & 0xFFF0, m->lParam);
    // Turning the message into WM_NULL swallows it. Menu commands are swallowed to the end; other
    // ones, such as the close from Alt+F4, pass once finish has set allowClose.
    if ((m->wParam & 0xFFF0) == SC_KEYMENU || !page().allowClose) m->message = WM_NULL;
  }
  return CallNextHookEx(nullptr, code, w, l);
}

}  // namespace

// Outside the unnamed namespace, unlike the code above. It turns a call to a method without an
// implementation into a named finding and an error code, not a crash.
HRESULT unimplemented(const char* name) {
  fail(std::string("the shell called ") + name + ", which the stand-in lacks");
  return E_NOTIMPL;
}

}  // namespace standin

using namespace standin;

// The same text as the environment's get_BrowserVersionString, in memory the caller has to free.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  *version = taskString("131.0.0.0 stand-in");
  return S_OK;
}

// Everything later depends on this call: it has to set the UI thread and the queue window before
// it posts the first task, and it must run on the thread that pumps messages.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR userData, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // From here on the calling thread is the UI thread against which calls and references are
  // checked.
  uiThread = GetCurrentThreadId();
  ok("the environment was asked for");
  expect(userData && *userData, "a user data folder is given");
  WNDCLASSW wc{};
  wc.lpfnWndProc = queueProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KestraneWebView2StandIn";
  RegisterClassW(&wc);
  // A message-only window: not visible, yet it gets posted messages and timers through the shell's
  // loop.
  queueWindow = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
  // Both hooks cover this thread alone, so windows and messages of other threads go unseen.
  SetWindowsHookExW(WH_CBT, cbtHook, nullptr, uiThread);
  SetWindowsHookExW(WH_GETMESSAGE, messageHook, nullptr, uiThread);

  // The custom scheme must be registered with the options, before the environment exists.
  bool scheme = false;
  if (options) {
    LPWSTR version = nullptr;
    if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&version)) && version) {
      expect(*version != L'\0', "the options name a target runtime version");
      // The options allocated this string for the caller, so it is freed here.
      CoTaskMemFree(version);
    }
    ICoreWebView2EnvironmentOptions4* four = nullptr;
    // Custom schemes came with a later version of the options interface; options that do not offer
    // it leave scheme false and the check below fails.
    if (SUCCEEDED(options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions4),
                                          reinterpret_cast<void**>(&four))) &&
        four) {
      UINT32 count = 0;
      ICoreWebView2CustomSchemeRegistration** list = nullptr;
      if (SUCCEEDED(four->GetCustomSchemeRegistrations(&count, &list))) {
        for (UINT32 i = 0; i < count; ++i) {
          LPWSTR name = nullptr;
          BOOL secure = FALSE, authority = FALSE;
          list[i]->get_SchemeName(&name);
          list[i]->get_TreatAsSecure(&secure);
          list[i]->get_HasAuthorityComponent(&authority);
          if (name && wcscmp(name, L"kestrane-ui") == 0 && secure && authority) scheme = true;
          if (name) CoTaskMemFree(name);
          // The array and its references belong to the caller: each entry is released, then the
          // array is freed as one block.
          list[i]->Release();
        }
        CoTaskMemFree(list);
      }
      four->Release();
    }
  }
  expect(scheme, "kestrane-ui is registered (secure, with an authority) before the environment");
  auto kept = keep(handler, "the environment's completion handler");
  post([kept] {
    auto* environment = new Environment;
    invoking([&] { return kept->Invoke(S_OK, environment); });
    // Drops the creator's reference; the environment lives on only if the shell took its own
    // during the handler.
    environment->Release();
  });
  return S_OK;
}
