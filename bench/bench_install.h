// What the install benchmarks share: the message-only window an install task posts its notices to,
// the components of a quick install, and seconds between two performance-counter readings.
#pragma once

#include <windows.h>

#include "util/component_selection.h"

namespace bench {

inline LRESULT CALLBACK NoticeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// The quick install's components chosen, and a message-only window of the class name given.
inline HWND QuickInstallWindow(const wchar_t* className) {
  SetComponentSelected("studio", true);
  SetComponentSelected("assist", true);
  WNDCLASSEXW description{};
  description.cbSize = sizeof description;
  description.lpfnWndProc = &NoticeWindowProc;
  description.hInstance = GetModuleHandleW(nullptr);
  description.lpszClassName = className;
  RegisterClassExW(&description);
  return CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
}

inline double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace bench
