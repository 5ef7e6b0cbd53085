// What windows implement to hear from their controls and to see messages first.
#pragma once

#include <windows.h>

#include <string>

class CControlUI;

// One notification from a control: its type ("click", "selectchanged", "itemselect", ...),
// the control, and two values that depend on the type.
struct TNotifyUI {
  std::wstring sType;
  CControlUI* pSender = nullptr;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Receives the notifications of a window's controls, synchronously, on the UI thread.
class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

// Sees a window's messages before they are translated and dispatched; setting handled to TRUE
// consumes the message and its return value is then used.
class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) = 0;
};

// Sees a window's messages in the message loop after the message filters; returning true
// consumes the message.
class ITranslateAccelerator {
 public:
  virtual ~ITranslateAccelerator() = default;
  virtual bool TranslateAccelerator(MSG* msg) = 0;
};

// Makes controls of kinds the toolkit does not know while a window description is read.
class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  // A new control for the element name, or null when the name is not one of the window's own.
  virtual CControlUI* CreateControl(const wchar_t* className) = 0;
};
