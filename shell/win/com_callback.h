#pragma once
// COM objects for WebView2's handler interfaces, made from a lambda. MinGW has no WRL, so the
// reference counting is written here once.
#include <windows.h>

#include <atomic>
#include <functional>

#include "webview2_uuids.h"

namespace kestrane::win {

// Keeps a COM pointer referenced and releases it when dropped.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr& operator=(const ComPtr& other) {
    if (other.p_) other.p_->AddRef();
    reset();
    p_ = other.p_;
    return *this;
  }
  ~ComPtr() { reset(); }
  // Takes over a reference (as an out parameter hands it).
  T** put() {
    reset();
    return &p_;
  }
  // Takes over the reference that `p` was created with.
  static ComPtr adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Adds a reference to a pointer the caller does not own.
  static ComPtr share(T* p) {
    ComPtr c;
    c.p_ = p;
    if (p) p->AddRef();
    return c;
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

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
