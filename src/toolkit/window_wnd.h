// A window object over a Win32 window: registers its class, creates the window, routes its
// messages to HandleMessage and tells it when the window is gone.
#pragma once

#include <windows.h>

class CWindowWnd {
 public:
  CWindowWnd();
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // The window class name, registered on first creation.
  virtual const wchar_t* GetWindowClassName() const = 0;
  // Class styles used when the class is registered.
  virtual UINT GetClassStyle() const { return CS_DBLCLKS; }

  // Creates the window with this object as its handler; null when it cannot (class
  // registration or creation failed).
  HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, HMENU menu = nullptr);
  // Shows (or hides) the window, activating it when takeFocus is set.
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Asks the window to close; result reaches WM_CLOSE as its first parameter.
  void Close(UINT result = IDOK);
  // Centres the window on its owner, or on the work area of its monitor when it has none.
  void CenterWindow();
  // Sets the big and small window icons from an icon group of the module.
  void SetIcon(UINT resourceId);

  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  bool PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

  // The window's message handler; the default handling is the system's.
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);

 protected:
  // Called after the window has been destroyed (its last message); may delete this object.
  virtual void OnFinalMessage(HWND hWnd);

  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
};
