// What the installer's windows share.
#include "ui/window_support.h"

#include "app/language.h"
#include "resource_ids.h"
#include "util/string_utils.h"

bool SetControlText(CPaintManagerUI& manager, const std::wstring& name, const char* key) {
  CControlUI* control = manager.FindControl(name);
  if (control == nullptr) return false;
  control->SetText(GetLanguageText(key));
  return true;
}

// Made hidden rather than shown and hidden again: a window shown for a moment flashes on the
// screen before the wizard, and on X the hiding waits for the window manager (up to 2 s without one).
void CreateHiddenToolWindow(WindowImplBase& window, const wchar_t* title) {
  window.Create(nullptr, title, kInstallerWindowStyle & ~WS_VISIBLE, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE);
  window.CenterWindow();
}

bool UseSkinFromResources(HINSTANCE module) {
  const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(IDR_SKIN), RT_RCDATA);
  if (found == nullptr) return false;
  const HGLOBAL loaded = ::LoadResource(module, found);
  const DWORD size = ::SizeofResource(module, found);
  if (loaded == nullptr || size == 0) return false;
  // The skin names what a screen reader hears by keys of the language table, as the window code
  // does for the texts on screen.
  CPaintManagerUI::SetTextSource([](const std::wstring& key) { return GetLanguageText(WideToUtf8(key)); });
  return CPaintManagerUI::SetResourceZip(::LockResource(loaded), size);
}

void ShowOnTop(HWND window) {
  ::ShowWindow(window, SW_SHOW);
  ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

LRESULT OnDpiChanged(WindowImplBase& window, bool& reentry, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  if (!reentry) return 0;
  reentry = false;
  CPaintManagerUI& manager = window.GetPaintManager();
  manager.SetDPI(LOWORD(wParam));
  manager.ResetDPIAssets();
  const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
  if (suggested != nullptr) {
    ::SetWindowPos(window.GetHWND(), nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (manager.GetRoot() != nullptr) manager.NeedUpdate();
  reentry = true;
  return 0;
}
