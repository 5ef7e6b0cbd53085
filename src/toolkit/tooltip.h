// The tooltip a window shows for the control under the mouse.
#pragma once

#include <windows.h>

#include <string>

class CTooltip {
 public:
  // A tooltip for the owner window, created on first use.
  explicit CTooltip(HWND owner);
  ~CTooltip();
  CTooltip(const CTooltip&) = delete;
  CTooltip& operator=(const CTooltip&) = delete;

  // Shows text (line breaks allowed) near the mouse.
  void Show(const std::wstring& text);
  void Hide();

 private:
  HWND m_owner;
  HWND m_tip = nullptr;
  std::wstring m_text;
};
