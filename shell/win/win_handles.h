#pragma once
// Owned COM pointers and registry keys, and an HRESULT's text: one of each for the whole layer.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

#include "owned_handle.h"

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

struct RegKeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
// An open registry key, closed when dropped.
using RegKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegKeyCloser>;

// "0x80070005": an HRESULT as the documentation lists it.
inline std::string hresultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

}  // namespace kestrane::win
