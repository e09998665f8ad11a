#pragma once
// Owning holders for GLib objects: no manual unref on any path.
#include <glib-object.h>

#include <functional>
#include <memory>

namespace kestrane::gtk {

template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a full reference.
  explicit GObjectPtr(T* object) : object_(object) {}
  static GObjectPtr ref(T* object) {
    return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
  }
  GObjectPtr(const GObjectPtr& other)
      : object_(other.object_ ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) {}
  GObjectPtr(GObjectPtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_) g_object_unref(object_);
  }
  T* get() const { return object_; }
  T* release() {
    T* o = object_;
    object_ = nullptr;
    return o;
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// A holder for a pointer that `Free` releases: a boxed type's unref, g_free, g_list_free.
template <typename T, auto Free>
struct FreeWith {
  void operator()(T* p) const { Free(p); }
};
template <typename T, auto Free>
using Holder = std::unique_ptr<T, FreeWith<T, Free>>;

using GUriPtr = Holder<GUri, g_uri_unref>;
using GVariantPtr = Holder<GVariant, g_variant_unref>;
using GListPtr = Holder<GList, g_list_free>;  // the list only, not its items

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

}  // namespace kestrane::gtk
