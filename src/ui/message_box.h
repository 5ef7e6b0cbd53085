// The installer's one question and notice window: a title, a warning, one or two lines of message
// and OK and Cancel. Not modal: the caller installs a handler, shows it and carries on.
#pragma once

#include <functional>
#include <string>

#include "toolkit/window_impl_base.h"

class SmartMessageBox : public WindowImplBase {
 public:
  // The answer: true for OK, false for Cancel or the close button.
  using ResultCallback = std::function<void(bool)>;

  SmartMessageBox();

  const wchar_t* GetWindowClassName() const override { return L"SMART_MESSAGE_BOX"; }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  // The message: up to maxLineChars UTF-16 units on the first line, the rest on the second.
  void setMessage(const std::wstring& text);
  void setResultCallback(const ResultCallback& handler);
  // The one-button layout: OK alone.
  void showOkOnly();

  // Characters of one message line: 20 with the Chinese table, else 40.
  int maxLineChars() const { return m_maxLineChars; }

 protected:
  std::wstring GetSkinFile() override { return L"msgBox.xml"; }
  // Passes the command to the system's handling (no maximise bookkeeping).
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  void Answer(bool ok);

  ResultCallback m_handler;
  int m_maxLineChars;
};

// The process's box, made on first use. Its window is made (hidden) by the main window; when the
// system has closed it, the next ShowMessageBox makes it again.
SmartMessageBox& GetMessageBox();

// Makes the box's window when it has none (hidden, centred): no parent, title "SmartMessageBox".
void EnsureMessageBoxWindow();

// Puts text and handler into the box and shows it on top (the window is made first if need be).
void ShowMessageBox(const std::wstring& text, const SmartMessageBox::ResultCallback& handler);
