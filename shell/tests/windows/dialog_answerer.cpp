// Test helper under Wine: waits for another process's window and, for a message box, prints its
// text and answers OK.
//   windows_dialog_answerer answer <title> <seconds>   the message box titled <title>
//   windows_dialog_answerer window <class> <seconds>   only waits for a window of <class>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

BOOL CALLBACK printStatic(HWND child, LPARAM) {
  wchar_t cls[64] = {};
  GetClassNameW(child, cls, 64);
  if (lstrcmpiW(cls, L"Static") == 0) {
    wchar_t text[4096] = {};
    GetWindowTextW(child, text, 4096);
    if (text[0]) std::printf("%s\n", utf8(text).c_str());
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: windows_dialog_answerer answer|window NAME SECONDS\n");
    return 2;
  }
  bool answer = std::wstring(argv[1]) == L"answer";
  DWORD deadline = GetTickCount() + static_cast<DWORD>(_wtoi(argv[3])) * 1000;
  for (;;) {
    HWND window = answer ? FindWindowW(L"#32770", argv[2]) : FindWindowW(argv[2], nullptr);
    if (window && (!answer || IsWindowVisible(window))) {
      if (!answer) return 0;
      EnumChildWindows(window, printStatic, 0);
      std::fflush(stdout);
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return 0;
    }
    if (static_cast<LONG>(GetTickCount() - deadline) >= 0) {
      std::fprintf(stderr, "no %s \"%s\" appeared within %s s\n", answer ? "message box" : "window",
                   utf8(argv[2]).c_str(), utf8(argv[3]).c_str());
      return 1;
    }
    Sleep(100);
  }
}
