// The message box.
#include "ui/message_box.h"

#include "app/language.h"
#include "toolkit/label.h"
#include "ui/window_support.h"
#include "ui/wizard_rules.h"

namespace {

// Keeps one reusable notice window filled and passes on its answer. ShowMessageBox makes sure the
// window exists, puts the text and handler in and shows it; a click then reaches Notify, which
// sends true or false to the stored handler through Answer. The window has to come first, because
// setMessage looks up its two labels and returns without a change when either is missing. OK hides
// the window here, while for Cancel and the close button hiding is left to the handler.
bool g_dpiReentry = true;

}  // namespace

SmartMessageBox::SmartMessageBox() : m_maxLineChars(MessageLineChars(GetLanguageText("language"))) {}

void SmartMessageBox::InitWindow() {
  SetControlText(m_pm, L"label_title", "RPAInstall_Msg_Title");
  SetControlText(m_pm, L"btn_ok", "RPAInstall_Msg_Ok");
  SetControlText(m_pm, L"btn_cancel", "RPAInstall_Msg_Cancel");
  if (CControlUI* second = m_pm.FindControl(L"lblMsg2")) second->SetVisible(false);
  m_pm.SetDPI(CPaintManagerUI::GetMainMonitorDPI());
}

void SmartMessageBox::setMessage(const std::wstring& text) {
  CControlUI* first = m_pm.FindControl(L"lblMsg");
  CControlUI* second = m_pm.FindControl(L"lblMsg2");
  if (first == nullptr || second == nullptr) return;
  const MessageLines lines = SplitMessageLines(text, m_maxLineChars);
  if (lines.twoLines) {
    first->SetText(lines.first);
    second->SetText(lines.second);
    second->SetVisible(true);
    first->Invalidate();
    second->Invalidate();
  } else {
    first->SetText(lines.first);
    // Otherwise the second line of an earlier, longer message would stay on show, since the same
    // window serves one message after another.
    second->SetVisible(false);
    first->Invalidate();
  }
}

void SmartMessageBox::setResultCallback(const ResultCallback& handler) {
  if (&handler != &m_handler) m_handler = handler;
}

void SmartMessageBox::showOkOnly() {
  if (CControlUI* ok = m_pm.FindControl(L"btn_ok")) ok->SetVisible(true);
  if (CControlUI* space = m_pm.FindControl(L"lbl_space")) space->SetVisible(false);
  if (CControlUI* cancel = m_pm.FindControl(L"btn_cancel")) cancel->SetVisible(false);
}

void SmartMessageBox::Answer(bool ok) {
  // A copy: the handler may install another one.
  const ResultCallback handler = m_handler;
  if (handler) handler(ok);
}

void SmartMessageBox::Notify(TNotifyUI& msg) {
  if (msg.sType != L"click" || msg.pSender == nullptr) return;
  const std::wstring& name = msg.pSender->GetName();
  if (name == L"btn_close" || name == L"btn_cancel") {
    Answer(false);
  } else if (name == L"btn_ok") {
    ::ShowWindow(GetHWND(), SW_HIDE);
    // The window is hidden before the handler runs, so a handler that shows the box again is not
    // undone.
    Answer(true);
  }
}

LRESULT SmartMessageBox::ResponseDefaultKeyEvent(WPARAM wParam) { return wParam == VK_ESCAPE ? 1 : 0; }

LRESULT SmartMessageBox::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  ::DefWindowProcW(GetHWND(), uMsg, wParam, lParam);
  // DefWindowProcW has already acted on the command, so it must not be processed a second time.
  bHandled = TRUE;
  return 0;
}

LRESULT SmartMessageBox::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_DPICHANGED) return OnDpiChanged(*this, g_dpiReentry, wParam, lParam, bHandled);
  bHandled = FALSE;
  return 0;
}

SmartMessageBox& GetMessageBox() {
  static SmartMessageBox box;
  return box;
}

void EnsureMessageBoxWindow() {
  SmartMessageBox& box = GetMessageBox();
  // A handle that is not null is no proof of a window: it can outlast the window it named.
  if (box.GetHWND() != nullptr && ::IsWindow(box.GetHWND())) return;
  CreateHiddenToolWindow(box, L"SmartMessageBox");
}

void ShowMessageBox(const std::wstring& text, const SmartMessageBox::ResultCallback& handler) {
  EnsureMessageBoxWindow();
  SmartMessageBox& box = GetMessageBox();
  box.setMessage(text);
  box.setResultCallback(handler);
  ShowOnTop(box.GetHWND());
}
