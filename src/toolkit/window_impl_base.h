// The base of the program's skinned windows: builds the window from its skin file, sends control
// notifications to Notify and other messages to HandleMessage and HandleCustomMessage, and gives
// the window its caption dragging, resize borders, size limits and per-pixel transparency.
#pragma once

#include <string>

#include "toolkit/notify.h"
#include "toolkit/paint_manager.h"
#include "toolkit/window_wnd.h"

class WindowImplBase : public CWindowWnd, public INotifyUI, public IMessageFilterUI, public IDialogBuilderCallback {
 public:
  WindowImplBase();
  ~WindowImplBase() override;

  // Called once the skin's controls are in place, before the window is shown.
  virtual void InitWindow() {}
  // Notifications of the window's controls.
  void Notify(TNotifyUI& msg) override;
  // The window's messages: the base's own handling, then HandleCustomMessage, then the paint
  // manager's, then the system's.
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  // Messages the window class handles itself; set handled to keep them from the rest.
  virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  // Controls of kinds the toolkit does not know; none by default.
  CControlUI* CreateControl(const wchar_t* className) override;
  // Enter and Esc, before anything else sees them; nonzero consumes the key. Not handled by
  // default, so the window's HandleMessage decides.
  virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) override;

  CPaintManagerUI& GetPaintManager() { return m_pm; }
  // The result the window was closed with (Close's argument); 0 before.
  UINT GetCloseResult() const { return m_closeResult; }
  // Why the skin could not be built when creation failed; "" otherwise.
  const std::wstring& GetSkinError() const { return m_skinError; }

 protected:
  // The folder of the skin files inside the archive ("" for its root) and the window's file.
  virtual std::wstring GetSkinFolder() { return std::wstring(); }
  virtual std::wstring GetSkinFile() = 0;

  virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  void OnFinalMessage(HWND hWnd) override;

  CPaintManagerUI m_pm;

 private:
  UINT m_closeResult = 0;
  std::wstring m_skinError;
};
