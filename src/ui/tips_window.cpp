// The post-install tips window.
#include "ui/tips_window.h"

#include "toolkit/gif_anim.h"
#include "ui/window_support.h"

namespace {

// Fills a skinned window with language texts and starts its animation; the close button only hides
// it, so the one static instance stays usable. The flag starts true because OnDpiChanged ignores a
// message while it is false.
bool g_dpiReentry = true;

}  // namespace

void InstalledTipsWnd::InitWindow() {
  m_tipGif = FindAs<CGifAnimUI>(m_pm, L"tip_gif");
  SetControlText(m_pm, L"lbContent1", "RPAInstall_Setup_Finish_Content1");
  SetControlText(m_pm, L"lbContent2", "RPAInstall_Setup_Finish_Content2");
  SetControlText(m_pm, L"lbContent3", "RPAInstall_Setup_Finish_Content3");
  // FindAs gives null for a missing control or one of another type; the texts are still set then.
  if (m_tipGif != nullptr) {
    m_tipGif->SetBkImage(L"public/tips.gif");
    m_tipGif->PlayGif();
  }
  m_pm.SetDPI(CPaintManagerUI::GetMainMonitorDPI());
}

void InstalledTipsWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender != nullptr && msg.pSender->GetName() == L"btn_close") {
    ::ShowWindow(GetHWND(), SW_HIDE);
  }
}

LRESULT InstalledTipsWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_DPICHANGED) return OnDpiChanged(*this, g_dpiReentry, wParam, lParam, bHandled);
  bHandled = FALSE;
  return 0;
}

InstalledTipsWnd& GetTipsWindow() {
  static InstalledTipsWnd window;
  return window;
}
