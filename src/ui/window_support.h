// What the installer's windows share: texts from the language table into controls, showing a
// box on top, and the reaction to a DPI change.
#pragma once

#include <windows.h>

#include <string>

#include "toolkit/control.h"
#include "toolkit/window_impl_base.h"

// Sent from Windows 8.1 on; the headers for Windows 7 lack it.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// The control of that name when it exists and is of type T (a control of another kind counts as
// missing).
template <typename T>
T* FindAs(CPaintManagerUI& manager, const std::wstring& name) {
  return dynamic_cast<T*>(manager.FindControl(name));
}

// The style of the installer's windows.
inline constexpr DWORD kInstallerWindowStyle =
    WS_POPUP | WS_BORDER | WS_SYSMENU | WS_DLGFRAME | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// Makes the window of a process-wide helper window (message box, tips): no parent, the title, a
// tool window, centred and hidden.
void CreateHiddenToolWindow(WindowImplBase& window, const wchar_t* title);

// Hands the skin archive of the module's resources (RT_RCDATA 124) to the toolkit; it stays in
// the loaded image. The skin's keys are looked up in the language table. False when the resource
// is missing or the toolkit refuses it.
bool UseSkinFromResources(HINSTANCE module);

// Gives the control the language text of key; false when the skin lacks the control.
bool SetControlText(CPaintManagerUI& manager, const std::wstring& name, const char* key);

// Shows the window, makes it topmost without moving or sizing it and repaints it at once.
void ShowOnTop(HWND window);

// WM_DPICHANGED for a skinned window, once at a time per window class (reentry is that class's
// flag, set at start): the new DPI, the window moved and sized to the suggested rectangle without
// activating it, its controls laid out again. Leaves handled false and returns 0.
LRESULT OnDpiChanged(WindowImplBase& window, bool& reentry, WPARAM wParam, LPARAM lParam, BOOL& handled);
