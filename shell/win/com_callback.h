#pragma once
// COM objects for WebView2's handler interfaces, made from a lambda. MinGW has no WRL, so the
// reference counting is written here once.
#include <windows.h>

#include <atomic>
#include <functional>

#include "webview2_uuids.h"
#include "win_handles.h"

namespace kestrane::win {

// One handler interface `I` whose Invoke runs `fn`.
template <typename I, typename... Args>
class ComCallback final : public I {
 public:
  static ComPtr<I> create(std::function<HRESULT(Args...)> fn) {
    return ComPtr<I>::adopt(new ComCallback(std::move(fn)));
  }

  // Only IUnknown and the handler's own interface: answering another (a marshalling query,
  // an older or newer handler version) would hand out the wrong table.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid != IID_IUnknown && riid != __uuidof(I)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  explicit ComCallback(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(Args...)> fn_;
};

}  // namespace kestrane::win
