#pragma once
// A Windows kernel handle owned by one holder and closed once, on every path.
#ifdef _WIN32
#include <windows.h>

#include <memory>

namespace kestrane {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Takes over a handle as the API returned it (null and INVALID_HANDLE_VALUE both hold nothing).
inline OwnedHandle ownHandle(HANDLE handle) {
  return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace kestrane
#endif
