// The post-install tips window: how to switch on the browser extension, with an animation. Made
// hidden with the main window; its close button hides it again.
#pragma once

#include "toolkit/window_impl_base.h"

class CGifAnimUI;

class InstalledTipsWnd : public WindowImplBase {
 public:
  const wchar_t* GetWindowClassName() const override { return L"Installed_Class_install"; }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 protected:
  std::wstring GetSkinFile() override { return L"installTip.xml"; }

 private:
  CGifAnimUI* m_tipGif = nullptr;
};

// The process's tips window, made on first use.
InstalledTipsWnd& GetTipsWindow();
