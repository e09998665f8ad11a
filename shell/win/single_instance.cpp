/*
 * Makes one process the running instance and lets a later start pass it a link. The process that
 * creates the named mutex is the first; another can call handOverToRunningInstance(), which finds
 * the first one's window by class name and sends it WM_COPYDATA. That window must use
 * mainWindowClass() with the same identifier and answer TRUE, or the handover fails.
 */
#include "single_instance.h"

#include <thread>

#include "win_text.h"

namespace kestrane::win {

std::wstring mainWindowClass(const std::string& identifier) {
  return L"Kestrane.Main." + wideFromUtf8(identifier);
}

SingleInstance::SingleInstance(const std::string& identifier) {
  // "Local\" is this user's session.
  std::wstring name = L"Local\\" + wideFromUtf8(identifier) + L".instance";
  mutex_ = CreateMutexW(nullptr, TRUE, name.c_str());
  // CreateMutexW returns a handle even when the mutex already exists, so only the error code read
  // straight after it tells the two cases apart.
  first_ = mutex_ && GetLastError() != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() {
  if (!mutex_) return;
  // Only the owning thread can release a mutex, so this object must be destroyed on the thread
  // that made it.
  if (first_) ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

std::expected<void, std::string> handOverToRunningInstance(const std::string& identifier,
                                                           const std::string& link,
                                                           std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::wstring windowClass = mainWindowClass(identifier);
  // The running instance may still be creating its window.
  HWND window = nullptr;
  while (!(window = FindWindowW(windowClass.c_str(), nullptr))) {
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected("the running instance has no window");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // This process holds the foreground right (the user just started it): passed on, so that the
  // running instance may come to the front with the link.
  DWORD runningProcess = 0;
  if (GetWindowThreadProcessId(window, &runningProcess) && runningProcess)
    AllowSetForegroundWindow(runningProcess);
  COPYDATASTRUCT data{kLinkCopyData, static_cast<DWORD>(link.size()),
                      const_cast<char*>(link.data())};
  // One deadline covers both waits: with 5000 ms and a window found after 1200 ms, 3800 are left.
  // The floor of 1 below keeps a passed deadline from becoming a huge unsigned timeout.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                           SMTO_BLOCK | SMTO_ABORTIFHUNG,
                           static_cast<UINT>(std::max<long long>(left.count(), 1)), &answer))
    return std::unexpected("the running instance did not answer within " +
                           std::to_string(timeout.count() / 1000) + " s");
  if (answer != TRUE) return std::unexpected("the running instance refused the link");
  return {};
}

std::string linkFromCopyData(const COPYDATASTRUCT& data) {
  if (data.dwData != kLinkCopyData || !data.lpData) return {};
  // Copied by length, as the sender adds no terminating zero and its bytes are valid only while
  // the message is handled.
  return std::string(static_cast<const char*>(data.lpData), data.cbData);
}

}  // namespace kestrane::win
